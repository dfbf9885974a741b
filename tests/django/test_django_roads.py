"""The compiled road of a ModelSchema (exact built-in values read straight, the result dict
built directly) against the text road that the legacy serialize_fields and validate_fields take
for every value (__str__(), isoformat(), json.dumps and the parses): for the same values both
must return the same objects or raise the same error. Tables of values per kind, subclasses that
override isoformat() or __str__(), and seeded random records drawn from them."""

import datetime
import decimal
import math
import pathlib
import random
import sys
import uuid
import zoneinfo

import pytest

from tevrin_django import (ModelSchema, serialize_batch, serialize_fields, serialize_instance,
                           serialize_values_list, validate_fields, validate_instance)
from testapp import models as m

# The plain subclasses of the core's tests, which take the text road for every kind.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "core"))
from general_road import (SubBytes, SubDate, SubDateTime, SubDecimal, SubDict, SubFloat, SubInt,  # noqa: E402
                          SubStr, SubTime, SubUUID)

D = decimal.Decimal
UTC = datetime.timezone.utc
SCHEMA = ModelSchema(m.Ledger)
DESCRIPTORS = SCHEMA.to_descriptor_list()
NAMES = SCHEMA.field_names_list


class OwnTextDecimal(D):
    def __str__(self):
        return "7.25"


class OwnIsoDate(datetime.date):
    def isoformat(self):
        return "2001-02-03"


class OwnIsoTime(datetime.time):
    def isoformat(self, timespec="auto"):
        return "23:59:59.999999999"


class OwnIsoDateTime(datetime.datetime):
    def isoformat(self, sep="T", timespec="auto"):
        return "2020-02-29 23:00:00-01:30"


class OwnTextUUID(uuid.UUID):
    def __str__(self):
        return "{00000000-0000-0000-0000-0000000000FF}"


PARIS = zoneinfo.ZoneInfo("Europe/Paris")
AT = datetime.datetime(2024, 3, 31, 1, 30, 15, 123456)

# (values that convert, values that fail) for each field of Ledger
POOLS = {
    "name": (["", "abc", "é" * 41, "日本", SubStr("sub"), "x" * 40], ["\ud800", 5, b"x"]),
    "note": (["", "long " * 50, SubStr("")], [None, 1.5]),
    "count": ([0, -1, 2**31, -(2**31) - 1, True, SubInt(5), 2**63 - 1], [2**63, 3.0, "1"]),
    "total": ([None, 2**62, -(2**63), False], [2**64]),
    "ratio": ([None, 0.5, -0.0, 5, D("1.5"), SubFloat(2.5), 1e300, math.nan, math.inf], ["0.5"]),
    "balance": ([D("0E-8"), D("1.5"), D("-0"), D("1E+2"), D("0." + "1" * 30), D("123456789012.12345678"),
                 SubDecimal("3.10"), OwnTextDecimal("1"), "12.50", D("1" * 28), D("-0.000000015")],
                [D("NaN"), D("-Infinity"), D("1" * 29), 1.5]),
    "active": ([True, False], [1, None]),
    "day": ([None, datetime.date(2024, 2, 29), datetime.date(1, 1, 1), SubDate(9999, 12, 31), OwnIsoDate(2020, 1, 1)],
            [AT, "2024-01-01"]),
    "at": ([None, datetime.time(0, 0), datetime.time(23, 59, 59, 999999), datetime.time(10, 30, 0, 1000),
            SubTime(1, 2, 3), OwnIsoTime(0, 0)],
           [datetime.time(10, 30, tzinfo=UTC), "10:30"]),
    "stamp": ([AT, AT.replace(tzinfo=UTC), AT.replace(tzinfo=PARIS), AT.replace(tzinfo=zoneinfo.ZoneInfo("Asia/Kolkata")),
               AT.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=-9, minutes=-30))),
               datetime.datetime(1, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
               SubDateTime(2024, 1, 1, tzinfo=UTC), OwnIsoDateTime(2000, 1, 1)],
              [AT.replace(tzinfo=datetime.timezone(datetime.timedelta(seconds=30))), datetime.date(2024, 1, 1), None]),
    "token": ([uuid.UUID(int=0), uuid.UUID(int=2**128 - 1), uuid.uuid4(), SubUUID(int=7), OwnTextUUID(int=1),
               "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"],
              ["bad", 5]),
    "data": ([None, {}, [], {"b": 1, "a": [1, 2.5, None, True]}, (1, 2), "text", 2**64 - 1, -(2**63), 2**64,
              SubDict(a=1), {1: "int", "1": "str"}, [[[[]]]], 1.5e-300],
             [{"a": math.nan}, {"a": D("1")}, ["\ud800"]]),
    "blob": ([None, b"", b"\x00\xff" * 50, bytearray(b"ab"), memoryview(b"mv"), [1, 2, 255], SubBytes(b"sub")],
             ["text", [256], {}]),
    "email": (["a@b.c", SubStr("x@y.z")], [1]),
    "site": (["https://example.org/" + "p" * 300], [None]),
    "slug": (["s", "s" * 60], [[]]),
}


def outcome(call, *args):
    try:
        return ("ok", repr(call(*args)))
    except Exception as e:
        return ("raised", type(e), str(e))


def text_road_serialize(values):
    return serialize_fields(DESCRIPTORS, values)


def compiled_serialize(values):
    return serialize_instance(m.Ledger(**values), SCHEMA)


def text_road_validate(values):
    return validate_fields(DESCRIPTORS, [values[n] for n in NAMES])


def compiled_validate(values):
    return validate_instance(m.Ledger(**values), SCHEMA)


def baseline():
    return {name: good[1 % len(good)] if name != "balance" else D("1.5") for name, (good, _bad) in POOLS.items()}


def cases():
    for name, (good, bad) in POOLS.items():
        for i, value in enumerate(good + bad):
            yield pytest.param(name, value, id=f"{name}-{'ok' if i < len(good) else 'bad'}-{i}")


@pytest.mark.parametrize("name, value", list(cases()))
def test_each_value_takes_either_road_to_the_same_result(name, value):
    values = {**baseline(), name: value}
    assert outcome(compiled_serialize, values) == outcome(text_road_serialize, values)
    assert outcome(compiled_validate, values) == outcome(text_road_validate, values)
    row = tuple(values[n] for n in NAMES)
    without_none = {n: v for n, v in values.items() if v is not None}
    assert outcome(lambda: serialize_values_list([row], SCHEMA)[0]) == outcome(text_road_serialize, without_none)


def random_values(rng, error_rate):
    values = {}
    for name, (good, bad) in POOLS.items():
        values[name] = rng.choice(bad if bad and rng.random() < error_rate else good)
    return values


@pytest.mark.parametrize("seed", range(8))
def test_random_records(seed):
    rng = random.Random(seed)
    for _ in range(60):
        values = random_values(rng, 0.02)
        assert outcome(compiled_serialize, values) == outcome(text_road_serialize, values), values
        assert outcome(compiled_validate, values) == outcome(text_road_validate, values), values


@pytest.mark.parametrize("seed", range(4))
def test_random_batches_and_rows(seed):
    rng = random.Random(1000 + seed)
    records = [random_values(rng, 0.01) for _ in range(40)]
    expected = []
    for values in records:
        result = outcome(text_road_serialize, values)
        if result[0] == "raised":
            expected = result
            break
        expected.append(text_road_serialize(values))
    batch = outcome(serialize_batch, [m.Ledger(**v) for v in records], SCHEMA)
    assert batch == (expected if isinstance(expected, tuple) else ("ok", repr(expected)))
    if isinstance(expected, list):
        rows = [tuple(v[n] for n in NAMES) for v in records]
        with_none_missing = [text_road_serialize({n: x for n, x in v.items() if x is not None}) for v in records]
        assert serialize_values_list(rows, SCHEMA) == with_none_missing


def test_saved_records_on_both_roads(database):
    rng = random.Random(7)
    for _ in range(10):
        values = random_values(rng, 0)
        values.update(ratio=rng.choice([None, 0.5]), name=values["name"][:40], slug=values["slug"][:50],
                      at=datetime.time(10, 30, 0, 5), day=datetime.date(2024, 2, 29), site="https://example.org/", count=rng.randint(-2**31, 2**31 - 1), balance=D("12.5"), data=rng.choice([None, {"b": [1, {"c": None}], "a": "x"}, [1, 2]]),
                      stamp=AT.replace(tzinfo=PARIS), token=uuid.uuid4(), blob=rng.choice([None, b"\x00hi"]))
        loaded = database.saved(m.Ledger, **values)
        handed_over = {n: getattr(loaded, n) for n in NAMES}
        assert serialize_instance(loaded, SCHEMA) == text_road_serialize(handed_over)
        assert validate_instance(loaded, SCHEMA) == text_road_validate(handed_over)


def test_a_module_patched_by_an_earlier_read_is_seen_by_the_later_fields(monkeypatch):
    import json

    original = json.dumps

    class Patching(m.Ledger):
        class Meta:
            proxy = True
            app_label = "testapp"

        @property
        def count(self):
            # Reading "count" swaps json.dumps before "data" is read.
            monkeypatch.setattr(json, "dumps", lambda value: '{"patched": true}')
            return 1

        @count.setter
        def count(self, value):
            pass

    obj = Patching(**{**baseline(), "data": [1]})
    assert serialize_instance(obj, SCHEMA)["data"] == {"patched": True}
    monkeypatch.setattr(json, "dumps", original)
    report = validate_instance(obj, SCHEMA)
    assert report == text_road_validate({**baseline(), "count": 1, "data": [1]})


@pytest.mark.parametrize(("target", "followed"), [
    ("uuid_str", {"token": "00000000-0000-0000-0000-00000000000a", "data": {"a": 1}, "blob": "+/8="}),
    ("dumps", {"token": "00000000-0000-0000-0000-000000000001", "data": {"replaced": True}, "blob": "+/8="}),
], ids=["uuid-str", "json-dumps"])
def test_a_function_replaced_before_import_is_followed(target, followed):
    # In a child whose first import of tevrin_django comes after the functools.wraps replacement.
    from forked_runs import ForkedRunner

    with ForkedRunner() as runner:
        outputs = runner.run("replaced_before_import", "django_outputs", target)
    for call, (exact, general) in outputs.items():
        assert exact == general, call
    assert outputs["serialize_instance"][1] == ("ok", followed)
    unreadable = outputs["validate_instance-unreadable"][1]
    assert unreadable[0] == "raised" or not unreadable[1]["is_valid"], unreadable
