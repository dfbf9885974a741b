"""Wide records: one validate call over every field against the same fields validated in
calls of 127 fields (the widest record checked without the pool)."""

import datetime
import decimal
import uuid

import timing

# One field of each common kind, repeated: (Field arguments, value of field i).
_KINDS = [
    ((int,), {"min_value": 0}, lambda i: i),
    ((str,), {"max_length": 40}, lambda i: f"value-{i}"),
    ((float,), {"max_value": 1e9}, lambda i: i * 0.5),
    ((decimal.Decimal,), {"max_digits": 12, "decimal_places": 2}, lambda i: decimal.Decimal(i).scaleb(-2)),
    ((datetime.datetime,), {}, lambda i: datetime.datetime(2024, 1, 1 + i % 28, tzinfo=datetime.timezone.utc)),
    ((uuid.UUID,), {}, lambda i: uuid.UUID(int=i * 0x9E3779B97F4A7C15)),
]

PART = 127


def wide(n):
    """The schema's fields and a record that passes them all, both in field order."""
    from tevrin_core._native import Field

    fields, record = {}, {}
    for i in range(n):
        args, limits, value = _KINDS[i % len(_KINDS)]
        fields[f"f{i}"] = Field(*args, **limits)
        record[f"f{i}"] = value(i)
    return fields, record


def contenders(n, calls):
    from tevrin_core._native import Schema, validate

    fields, record = wide(n)
    whole = Schema(fields)
    names = list(fields)
    parts = [(Schema({k: fields[k] for k in names[i:i + PART]}), {k: record[k] for k in names[i:i + PART]})
             for i in range(0, n, PART)]
    assert validate(record, whole)["is_valid"]

    def one_call():
        for _ in range(calls):
            validate(record, whole)

    def in_parts():
        for _ in range(calls):
            for s, r in parts:
                validate(r, s)

    return [(f"one call of {n} fields", one_call, calls * n), (f"{len(parts)} calls of <= {PART} fields", in_parts,
                                                               calls * n)]


def run(quick):
    rounds = 9 if quick else 31
    for n in (127, 128, 1_000, 10_000):
        calls = max(20_000 // n, 2)
        timing.compare(f"validate: a wide record of {n} fields (int, str, float, Decimal, datetime, UUID)",
                       contenders(n, calls), rounds=rounds, ours=f"one call of {n} fields", unit="field")
