"""Subclasses of the built-in types: they carry the same values as the exact types but take
the general road (str(), isoformat(), json.dumps and the text readers), so the two roads can be
compared value for value."""

import datetime
import decimal
import uuid

Decimal = decimal.Decimal


class SubStr(str):
    pass


class SubInt(int):
    pass


class SubFloat(float):
    pass


class SubDecimal(Decimal):
    pass


class SubDateTime(datetime.datetime):
    pass


class SubDate(datetime.date):
    pass


class SubTime(datetime.time):
    pass


class SubUUID(uuid.UUID):
    pass


class SubList(list):
    pass


class SubDict(dict):
    pass


class SubBytes(bytes):
    pass


class OwnZone(datetime.tzinfo):
    """A time zone of the caller's own: its offset comes from Python code."""

    def utcoffset(self, dt):
        return datetime.timedelta(hours=-3)

    def dst(self, dt):
        return datetime.timedelta(0)


def general_road(value):
    """The same value as an instance of a subclass, so serialization takes the general road."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, str):
        return SubStr(value)
    if isinstance(value, int):
        return SubInt(value)
    if isinstance(value, float):
        return SubFloat(value)
    if isinstance(value, Decimal):
        return SubDecimal(value)
    if isinstance(value, datetime.datetime):
        return same_value_as(SubDateTime, value)
    if isinstance(value, datetime.date):
        return same_value_as(SubDate, value)
    if isinstance(value, datetime.time):
        return same_value_as(SubTime, value)
    if isinstance(value, uuid.UUID):
        return same_value_as(SubUUID, value)
    if isinstance(value, (list, tuple)):
        return SubList(value)  # json.dumps writes these exactly as the plain containers
    if isinstance(value, dict):
        return SubDict(value)
    if isinstance(value, (bytes, bytearray)):
        return SubBytes(value)
    raise AssertionError(value)


def same_value_as(cls, value):
    """An instance of `cls` (a subclass of value's type) equal to `value`."""
    if isinstance(value, datetime.datetime):
        return cls(value.year, value.month, value.day, value.hour, value.minute, value.second, value.microsecond,
                   value.tzinfo)
    if isinstance(value, datetime.date):
        return cls(value.year, value.month, value.day)
    if isinstance(value, datetime.time):
        return cls(value.hour, value.minute, value.second, value.microsecond, value.tzinfo)
    if isinstance(value, uuid.UUID):
        return cls(int=value.int)
    return cls(value)


# ---- random values of every field type, for comparing the roads ----------------------------

FIELD_TYPES = {
    "s": str, "i": int, "f": float, "b": bool, "d": Decimal, "dt": datetime.datetime, "da": datetime.date,
    "t": datetime.time, "u": uuid.UUID, "l": list, "m": dict, "by": bytes,
}


def random_json(rng, depth=0):
    kind = rng.randrange(9 if depth < 4 else 6)
    if kind == 0:
        return None
    if kind == 1:
        return rng.choice([True, False])
    if kind == 2:
        return rng.choice([0, -1, 2**63 - 1, 2**63, 2**64 - 1, -(2**63), 2**64, rng.randrange(-10**6, 10**6)])
    if kind == 3:
        return rng.choice([0.0, -0.0, 1e-07, 1e23, 0.1, rng.uniform(-1e9, 1e9), float("nan"), float("inf")])
    if kind in (4, 5):
        return rng.choice(["", "plain", "é ünï", "emoji \U0001F600", "quote\"back\\slash\n", "\ud800"])
    if kind == 6:
        return [random_json(rng, depth + 1) for _ in range(rng.randrange(4))]
    if kind == 7:
        return tuple(random_json(rng, depth + 1) for _ in range(rng.randrange(3)))
    keys = rng.sample(["b", "a", "B", "é", "aa", "", "z"], rng.randrange(5))
    return {k: random_json(rng, depth + 1) for k in keys}


def random_value(rng, key):
    tz = rng.choice([None, datetime.timezone.utc,
                     datetime.timezone(datetime.timedelta(hours=rng.randrange(-23, 24), minutes=rng.choice([0, 30]))),
                     datetime.timezone(datetime.timedelta(hours=1, seconds=30)), OwnZone()])
    if key == "s":
        return rng.choice(["", "abc", "é", "日本", "\U0001F600", "\ud800", "x" * 100])
    if key == "i":
        return rng.choice([0, -5, 2**63 - 1, -(2**63), 2**63, True, rng.randrange(-10**9, 10**9)])
    if key == "f":
        return rng.choice([0.0, -0.0, 1.5, float("nan"), float("-inf"), rng.uniform(-1e300, 1e300), 7])
    if key == "b":
        return rng.choice([True, False])
    if key == "d":
        return rng.choice([Decimal("1.50"), Decimal("-0.00"), Decimal("1E+2"), Decimal("0E-8"), Decimal("NaN"),
                           Decimal("0.12345678901234567890123456789"), Decimal(2**96 - 1), Decimal(2**96),
                           Decimal(rng.randrange(10**12)).scaleb(-rng.randrange(0, 20)),
                           Decimal("-1.0E-7"), Decimal("123456789012345678901234567.8")])
    if key == "dt":
        return datetime.datetime(rng.choice([1, 2024, 9999]), rng.randrange(1, 13), rng.randrange(1, 29),
                                 rng.randrange(24), rng.randrange(60), rng.randrange(60),
                                 rng.choice([0, 500000, 123000, 123456, 1]), tz)
    if key == "da":
        return datetime.date(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29))
    if key == "t":
        return datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60),
                             rng.choice([0, 250000, 1000, 999999]), rng.choice([None, None, datetime.timezone.utc, tz]))
    if key == "u":
        return uuid.UUID(int=rng.getrandbits(128))
    if key in ("l", "m"):
        return random_json(rng)
    if key == "by":
        return bytes(rng.getrandbits(8) for _ in range(rng.randrange(7)))
    raise AssertionError(key)
