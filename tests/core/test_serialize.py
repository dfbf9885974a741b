"""serialize(): the result dict, rendering of every kind, its errors, and the agreement of
the straight road (exact built-in types) with the general one (subclasses, other objects)."""

import datetime
import decimal
import json
import math
import random
import uuid

import pytest

from conftest import raises_with
from general_road import FIELD_TYPES, SubDecimal, SubUUID, general_road, random_json, random_value
from tevrin_core._native import Field, Schema, serialize, validate

Decimal = decimal.Decimal


def test_keys_sorted_by_bytes_not_declaration():
    s = Schema({"b": Field(int), "a": Field(int), "C": Field(int), "é": Field(int), "ab": Field(int)})
    out = serialize({"b": 1, "a": 2, "C": 3, "é": 4, "ab": 5}, s)
    assert list(out) == ["C", "a", "ab", "b", "é"]


def test_result_holds_exactly_the_schema_fields():
    s = Schema({"a": Field(int), "b": Field(str, nullable=True)})
    assert serialize({"a": 1, "extra": 2}, s) == {"a": 1, "b": None}


def test_later_field_of_same_name_replaces_earlier():
    class K(str):
        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    s = Schema({K("a"): Field(int), K("a"): Field(str)})
    assert serialize({"a": "text"}, Schema({"a": Field(str)})) == {"a": "text"}
    # Both fields read "a"; the int field fails first (declaration order).
    raises_with(TypeError, serialize, {"a": "text"}, s)
    s2 = Schema({K("a"): Field(str), K("a"): Field(str, nullable=True)})
    assert serialize({"a": "x"}, s2) == {"a": "x"}


@pytest.mark.parametrize("value, shown", [(float("nan"), "NaN"), (float("inf"), "inf"), (float("-inf"), "-inf")])
def test_non_finite_float(value, shown):
    err = raises_with(ValueError, serialize, {"ratio": value}, Schema({"ratio": Field(float)}))
    assert str(err) == f"serialization error on field 'ratio': float value {shown} is not representable in JSON (NaN/Infinity)"


def test_extraction_error_of_later_field_beats_earlier_nan():
    # Every field is extracted before any is rendered.
    s = Schema({"ratio": Field(float), "n": Field(int)})
    err = raises_with(TypeError, serialize, {"ratio": float("nan"), "n": "x"}, s)
    assert "cannot be interpreted as an integer" in str(err)


def test_first_nan_in_declaration_order_is_reported():
    s = Schema({"b": Field(float), "a": Field(float)})
    err = raises_with(ValueError, serialize, {"a": float("inf"), "b": float("nan")}, s)
    assert "field 'b'" in str(err)


@pytest.mark.parametrize(
    "value, expected",
    [(Decimal("1.50"), "1.50"), (Decimal("100"), "100"), (Decimal("0.000"), "0.000"), (Decimal("-12.5"), "-12.5"),
     (Decimal("0.05"), "0.05"), (Decimal("7"), "7")],
    ids=str,
)
def test_decimal_text(value, expected):
    assert serialize({"d": value}, Schema({"d": Field(Decimal)})) == {"d": expected}


@pytest.mark.parametrize("raw, text", [(b"", ""), (b"f", "Zg=="), (b"fo", "Zm8="), (b"foo", "Zm9v"), (bytes(range(256)), None)])
def test_bytes_base64(raw, text):
    import base64

    expected = text if text is not None else base64.b64encode(raw).decode()
    assert serialize({"b": raw}, Schema({"b": Field(bytes)})) == {"b": expected}


def test_json_numbers_keep_their_value():
    s = Schema({"m": Field(dict)})
    out = serialize({"m": {"big": 2**63, "bigger": 2**63 + 1, "max": 2**64 - 1, "neg": -(2**63), "huge": 2**64}}, s)["m"]
    # Integers the JSON model holds exactly come back exact.
    assert out["big"] == 2**63 and type(out["big"]) is int
    assert out["bigger"] == 2**63 + 1 and type(out["bigger"]) is int
    assert out["max"] == 2**64 - 1
    assert out["neg"] == -(2**63)
    # Beyond 64 bits the number reads back as the nearest float.
    assert out["huge"] == 1.8446744073709552e19 and type(out["huge"]) is float
    assert list(out) == sorted(out)


def test_schema_argument_errors():
    err = raises_with(TypeError, serialize, {}, {"a": Field(int)})
    assert str(err) == "'dict' object is not an instance of 'Schema'"
    assert err.__notes__ == ["while processing 'schema'"]
    err = raises_with(TypeError, serialize)
    assert str(err) == "serialize() missing 2 required positional arguments: 'data' and 'schema'"
    err = raises_with(TypeError, serialize, {}, Schema({}), data={})
    assert str(err) == "serialize() got multiple values for argument 'data'"
    assert serialize(data={}, schema=Schema({})) == {}


def test_object_record():
    class Point:
        def __init__(self):
            self.x = 1
            self.y = Decimal("2.0")

    assert serialize(Point(), Schema({"x": Field(int), "y": Field(Decimal)})) == {"x": 1, "y": "2.0"}


# ---- the straight road and the general road agree -----------------------------------------

def outcome(record, schema):
    try:
        return ("ok", serialize(record, schema))
    except BaseException as e:  # noqa: BLE001 - both roads must fail the same way
        return ("error", type(e), str(e))


def same(a, b):
    """Equality that also tells -0.0 from 0.0, 1 from 1.0 and True from 1, and NaN equals NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def test_roads_agree_on_seeded_random_records():
    rng = random.Random(20261219)
    for _ in range(3000):
        keys = rng.sample(sorted(FIELD_TYPES), rng.randrange(1, 5))
        schema = Schema({k: Field(FIELD_TYPES[k], nullable=True) for k in keys})
        record = {k: random_value(rng, k) for k in keys}
        straight = outcome(record, schema)
        general_record = {k: general_road(v) for k, v in record.items()}
        general = outcome(general_record, schema)
        if straight[0] == "ok" and general[0] == "ok":
            assert same(straight[1], general[1]), (record, straight, general)
        else:
            assert straight == general, (record, straight, general)


def test_exact_uuid_follows_a_patched_class(monkeypatch):
    # An exact UUID is read from its `int` slot; once the class is changed that shortcut must
    # give way to what the class now says.
    schema = Schema({"k": Field(uuid.UUID)})
    value = uuid.UUID(int=0x1234)
    assert serialize({"k": value}, schema) == {"k": "00000000-0000-0000-0000-000000001234"}
    monkeypatch.setattr(uuid.UUID, "int", property(lambda self: 0xABC))
    assert serialize({"k": value}, schema) == {"k": "00000000-0000-0000-0000-000000000abc"}
    monkeypatch.undo()
    assert serialize({"k": value}, schema) == {"k": "00000000-0000-0000-0000-000000001234"}


def uuid_holding(number, cls=uuid.UUID):
    """A UUID whose `int` slot holds `number`, in range or not."""
    value = cls(int=0)
    object.__setattr__(value, "int", number)
    return value


# The int behind a UUID is read from its 30-bit digits: every digit count, both sides of the
# 128-bit edge, and ints no UUID should hold.
@pytest.mark.parametrize("number", [0, 1, 2**30 - 1, 2**30, 2**60 + 5, 2**90, 2**120 - 1, 2**120, 2**127, 2**128 - 1,
                                    0x0123456789ABCDEF0FEDCBA987654321, 2**128, 2**150, -1], ids=hex)
def test_uuid_roads_agree_on_every_digit_count(number):
    schema = Schema({"k": Field(uuid.UUID)})
    exact, general = uuid_holding(number), uuid_holding(number, SubUUID)
    assert outcome({"k": exact}, schema) == outcome({"k": general}, schema)
    assert validate_outcome({"k": exact}, schema) == validate_outcome({"k": general}, schema)
    if 0 <= number < 2**128:
        assert serialize({"k": exact}, schema) == {"k": str(uuid.UUID(int=number))}


def validate_outcome(record, schema):
    try:
        return ("ok", validate(record, schema))
    except BaseException as e:  # noqa: BLE001 - both roads must fail the same way
        return ("error", type(e), str(e))


def test_decimal_roads_agree_across_sizes_and_exponents():
    # Exact Decimals are written from their storage; a subclass goes through its str().
    rng = random.Random(11)
    schema = Schema({"d": Field(Decimal)})
    edges = ["0", "-0", "-0.00", "0E-28", "0E-29", "0E+30", "79228162514264337593543950335",
             "79228162514264337593543950336", "-7.9228162514264337593543950335", "1E+28", "1E+29", "1E-28", "1E-29",
             "10000000000000000000", "-1.50", "NaN", "-sNaN", "Infinity"]
    values = [Decimal(t) for t in edges] + [
        Decimal(rng.getrandbits(rng.randrange(1, 100))).scaleb(rng.randrange(-34, 34)).copy_sign(rng.choice([1, -1]))
        for _ in range(3000)]
    for value in values:
        assert outcome({"d": value}, schema) == outcome({"d": SubDecimal(value)}, schema), value


def test_json_fields_match_a_json_round_trip():
    # An independent check of the straight JSON road: sorted keys of json.loads(json.dumps(v)).
    def oracle(v):
        def sort(x):
            if isinstance(x, dict):
                return {k: sort(x[k]) for k in sorted(x)}
            if isinstance(x, list):
                return [sort(i) for i in x]
            return x

        return sort(json.loads(json.dumps(v)))

    rng = random.Random(7)
    schema = Schema({"l": Field(list, nullable=True)})
    for _ in range(2000):
        value = random_json(rng)
        try:
            expected = oracle(value)
        except ValueError:
            continue
        text = json.dumps(value)
        if "NaN" in text or "Infinity" in text or "\\ud800" in text or "18446744073709551616" in text:
            continue  # refused by the reader, or read back as a float
        assert same(serialize({"l": value}, schema)["l"], expected), value


@pytest.mark.parametrize("keys", [
    ["b", "a", "ab", "", "a\x00", "A"],                    # prefixes, an empty key, a NUL
    ["z", "\xe9", "\xff", "y\xe9", "y"],                   # one-byte code points above ASCII
    ["\u20ac", "\xe9", "z", "\U0001f600", "\u20ac\u20ac"],  # strs of every width side by side
], ids=["ascii", "latin-1", "mixed-widths"])
def test_json_dict_keys_sorted_by_code_point(keys):
    out = serialize({"m": {k: i for i, k in enumerate(keys)}}, Schema({"m": Field(dict)}))["m"]
    assert list(out) == sorted(keys)
    assert out == {k: i for i, k in enumerate(keys)}


def test_serialize_leaves_memory_flat(leak_check):
    s = Schema({"s": Field(str), "d": Field(Decimal), "dt": Field(datetime.datetime), "u": Field(uuid.UUID),
                "l": Field(list), "by": Field(bytes), "f": Field(float), "n": Field(int)})
    good = {"s": "x", "d": Decimal("1E+2"), "dt": datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc),
            "u": uuid.uuid4(), "l": [1, {"a": (2,)}], "by": b"abc", "f": 1.0, "n": 3}
    bad = [dict(good, f=float("nan")), dict(good, n=None), dict(good, u="bad"), dict(good, l=[float("nan")]),
           dict(good, d=SubDecimal("NaN")), dict(good, by="str")]

    def round_trip():
        serialize(good, s)
        for record in bad:
            try:
                serialize(record, s)
            except (ValueError, TypeError):
                pass
        try:
            serialize(good, {})
        except TypeError:
            pass

    leak_check(round_trip, rounds=20_000, warmup=2_000)
