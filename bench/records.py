"""The generated records every benchmark serializes, and the schema of each peer library."""

import base64
import datetime
import decimal
import random
import uuid

Decimal = decimal.Decimal
UTC = datetime.timezone.utc
PLUS_TWO = datetime.timezone(datetime.timedelta(hours=2))


def make_records(n, with_containers=False, seed=1):
    rng = random.Random(seed)
    records = []
    for i in range(n):
        r = {
            "name": f"user-{i}-{rng.randrange(10**6)}",
            "age": rng.randrange(0, 120),
            "score": rng.random() * 100,
            "active": rng.random() < 0.5,
            "balance": Decimal(rng.randrange(10**8)).scaleb(-2),
            "created": datetime.datetime(2024, rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(24),
                                         rng.randrange(60), rng.randrange(60), rng.randrange(10**6),
                                         tzinfo=rng.choice([UTC, PLUS_TWO])),
            "seen": datetime.datetime(2024, 1, rng.randrange(1, 29), rng.randrange(24), rng.randrange(60)),
            "birthday": datetime.date(rng.randrange(1950, 2010), rng.randrange(1, 13), rng.randrange(1, 29)),
            "alarm": datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60)),
            "key": uuid.UUID(int=rng.getrandbits(128)),
            "blob": rng.randbytes(12),
        }
        if with_containers:
            r["tags"] = [f"t{rng.randrange(50)}" for _ in range(3)]
            r["meta"] = {"source": "web", "rank": rng.randrange(100), "ratio": rng.random()}
        records.append(r)
    return records


def tevrin_schema(with_containers=False):
    from tevrin_core._native import Field, Schema

    fields = {
        "name": Field(str, max_length=100),
        "age": Field(int, min_value=0, max_value=150),
        "score": Field(float),
        "active": Field(bool),
        "balance": Field(Decimal, max_digits=12, decimal_places=2),
        "created": Field(datetime.datetime),
        "seen": Field(datetime.datetime),
        "birthday": Field(datetime.date),
        "alarm": Field(datetime.time),
        "key": Field(uuid.UUID),
        "blob": Field(bytes),
    }
    if with_containers:
        fields["tags"] = Field(list)
        fields["meta"] = Field(dict)
    return Schema(fields)


def plain_python(record):
    """What a hand-written serializer does for the same fields."""
    out = {
        "name": record["name"],
        "age": record["age"],
        "score": record["score"],
        "active": record["active"],
        "balance": str(record["balance"]),
        "created": record["created"].astimezone(UTC).isoformat(),
        "seen": record["seen"].isoformat() + "+00:00",
        "birthday": record["birthday"].isoformat(),
        "alarm": record["alarm"].isoformat(),
        "key": str(record["key"]),
        "blob": base64.b64encode(record["blob"]).decode(),
    }
    if "tags" in record:
        out["tags"] = list(record["tags"])
        out["meta"] = dict(record["meta"])
    return out
