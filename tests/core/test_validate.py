"""validate(): the result dict, every constraint rule with its message, code and params, the
counts, and the sequential and parallel paths of the engine."""

import datetime
import decimal
import os
import random
import subprocess
import sys
import threading
import uuid

import pytest

from conftest import raises_with
from general_road import FIELD_TYPES, SubBytes, SubDecimal, SubInt, SubList, SubStr, general_road, random_value
from tevrin_core._native import Field, Schema, validate

Decimal = decimal.Decimal


def errors_of(python_type, value, **constraints):
    result = validate({"x": value}, Schema({"x": Field(python_type, **constraints)}))
    return [(e["code"], e["message"], e["params"]) for e in result["errors"]]


def test_result_dict_shape_and_key_order():
    s = Schema({"name": Field(str, max_length=3), "age": Field(int)})
    result = validate({"name": "abcd", "age": 3, "extra": object()}, s)
    assert list(result) == ["valid_count", "error_count", "is_valid", "errors"]
    assert result == {
        "valid_count": 1, "error_count": 1, "is_valid": False,
        "errors": [{"field": "name", "message": "Ensure this value has at most 3 characters (it has 4).",
                    "code": "max_length", "params": {"max_length": "3", "length": "4"}}],
    }
    assert list(result["errors"][0]) == ["field", "message", "code", "params"]


def test_results_are_fresh_objects():
    s = Schema({"name": Field(str, max_length=1)})
    a = validate({"name": "ab"}, s)
    b = validate({"name": "ab"}, s)
    assert a == b
    assert a is not b and a["errors"] is not b["errors"] and a["errors"][0]["params"] is not b["errors"][0]["params"]


@pytest.mark.parametrize("data", [None, {}, 5, object()])
def test_empty_schema(data):
    assert validate(data, Schema({})) == {"valid_count": 0, "error_count": 0, "is_valid": True, "errors": []}


@pytest.mark.parametrize(
    "python_type, value, constraints, expected",
    [
        (str, "héllo", {"max_length": 5}, []),
        (str, "abcdef", {"max_length": 5}, [("max_length", "Ensure this value has at most 5 characters (it has 6).", {"max_length": "5", "length": "6"})]),
        (str, "ab", {"min_length": 3}, [("min_length", "Ensure this value has at least 3 characters (it has 2).", {"min_length": "3", "length": "2"})]),
        (str, "\U0001F600" * 3, {"max_length": 2}, [("max_length", "Ensure this value has at most 2 characters (it has 3).", {"max_length": "2", "length": "3"})]),
        (str, "abcdefg", {"min_length": 10, "max_length": 5}, [
            ("max_length", "Ensure this value has at most 5 characters (it has 7).", {"max_length": "5", "length": "7"}),
            ("min_length", "Ensure this value has at least 10 characters (it has 7).", {"min_length": "10", "length": "7"})]),
        (int, 7, {"min_value": 10, "max_value": 5}, [
            ("min_value", "Ensure this value is greater than or equal to 10.", {"min_value": "10"}),
            ("max_value", "Ensure this value is less than or equal to 5.", {"max_value": "5"})]),
        (int, -(2**63), {"min_value": -(2**63) + 1}, [("min_value", "Ensure this value is greater than or equal to -9223372036854775807.", {"min_value": "-9223372036854775807"})]),
        (float, 4.5, {"min_value": 5.0}, [("min_value", "Ensure this value is greater than or equal to 5.", {"min_value": "5"})]),
        (float, float("nan"), {"min_value": 0, "max_value": 1}, []),
        (float, float("inf"), {"max_value": 1e23}, [("max_value", "Ensure this value is less than or equal to 100000000000000000000000.", {"max_value": "100000000000000000000000"})]),
        (float, 0.0, {"min_value": 1e-07}, [("min_value", "Ensure this value is greater than or equal to 0.0000001.", {"min_value": "0.0000001"})]),
        (float, -1.0, {"min_value": -0.0}, [("min_value", "Ensure this value is greater than or equal to -0.", {"min_value": "-0"})]),
        (float, 1.0, {"max_value": float("-inf")}, [("max_value", "Ensure this value is less than or equal to -inf.", {"max_value": "-inf"})]),
        (float, 3, {"max_value": 2.5}, [("max_value", "Ensure this value is less than or equal to 2.5.", {"max_value": "2.5"})]),
        (Decimal, Decimal("123.456"), {"max_digits": 4, "decimal_places": 2}, [
            ("max_digits", "Ensure that there are no more than 4 digits in total.", {"max_digits": "4"}),
            ("max_decimal_places", "Ensure that there are no more than 2 decimal places.", {"decimal_places": "2"})]),
        (Decimal, Decimal("0.001"), {"max_digits": 2, "decimal_places": 2}, [("max_decimal_places", "Ensure that there are no more than 2 decimal places.", {"decimal_places": "2"})]),
        (Decimal, Decimal("1.50"), {"max_digits": 2, "decimal_places": 2}, [("max_digits", "Ensure that there are no more than 2 digits in total.", {"max_digits": "2"})]),
        (Decimal, Decimal("-0.00"), {"max_digits": 1, "decimal_places": 2}, []),
        (Decimal, Decimal("0E-8"), {"decimal_places": 7}, [("max_decimal_places", "Ensure that there are no more than 7 decimal places.", {"decimal_places": "7"})]),
        (Decimal, Decimal("1E+2"), {"max_digits": 2}, [("max_digits", "Ensure that there are no more than 2 digits in total.", {"max_digits": "2"})]),
        (bytes, b"123456", {"max_length": 5}, [("max_length", "Ensure this value has at most 5 bytes (it has 6).", {"max_length": "5"})]),
        (bytes, [1, 2, 3], {"max_length": 2}, [("max_length", "Ensure this value has at most 2 bytes (it has 3).", {"max_length": "2"})]),
        (list, {"a": 1}, {}, [("invalid", "Expected a list.", {})]),
        (list, "text", {}, [("invalid", "Expected a list.", {})]),
        (dict, [1], {}, [("invalid", "Expected a dict.", {})]),
        (dict, (1, 2), {}, [("invalid", "Expected a dict.", {})]),
        (list, (1, 2), {}, []),
        (dict, {"a": [1]}, {}, []),
        (bool, True, {}, []),
        (datetime.datetime, datetime.datetime(2024, 1, 1), {}, []),
        (uuid.UUID, uuid.uuid4(), {}, []),
    ],
    ids=lambda v: None,
)
def test_rules(python_type, value, constraints, expected):
    assert errors_of(python_type, value, **constraints) == expected


@pytest.mark.parametrize("flags", [{"nullable": True}, {"default": True}])
@pytest.mark.parametrize("python_type", [str, int, float, bool, Decimal, datetime.datetime, datetime.date,
                                         datetime.time, uuid.UUID, list, dict, bytes], ids=lambda t: t.__name__)
def test_null_allowed_for_every_type(python_type, flags):
    assert validate({}, Schema({"x": Field(python_type, **flags)}))["is_valid"]
    assert validate({"x": None}, Schema({"x": Field(python_type, **flags)}))["is_valid"]


@pytest.mark.parametrize(
    "record, schema_fields, exc_type, message",
    [
        ({}, {"name": Field(str)}, ValueError, "field 'name' is required but was null"),
        ({"n": "x"}, {"n": Field(int)}, TypeError, "'str' object cannot be interpreted as an integer"),
        ({"d": "abc"}, {"d": Field(Decimal)}, TypeError, "type error on field 'd': expected Decimal, got invalid decimal string: Invalid decimal: unknown character"),
        ({"u": "nope"}, {"u": Field(uuid.UUID)}, TypeError, "type error on field 'u': expected UUID, got invalid UUID: invalid character: found `n` at 1"),
    ],
    ids=["required", "int", "decimal", "uuid"],
)
def test_extraction_failures_raise(record, schema_fields, exc_type, message):
    err = raises_with(exc_type, validate, record, Schema(schema_fields))
    assert str(err) == message


def test_object_records_are_read_by_attribute():
    class Person:
        name = "a" * 12
        age = -1

        @property
        def nickname(self):
            raise LookupError("a failing property counts as missing")

    s = Schema({"name": Field(str, max_length=10), "age": Field(int, min_value=0),
                "nickname": Field(str, nullable=True)})
    as_dict = {"name": Person.name, "age": Person.age}
    assert validate(Person(), s) == validate(as_dict, s)
    assert validate(Person(), s)["error_count"] == 2
    strict = Schema({"nickname": Field(str)})
    assert str(raises_with(ValueError, validate, Person(), strict)) == "field 'nickname' is required but was null"


def test_schema_argument_errors():
    for bad in ({}, Field(int), None):
        err = raises_with(TypeError, validate, {}, bad)
        assert err.__notes__ == ["while processing 'schema'"]
    assert str(raises_with(TypeError, validate, {}, None)) == "'None' is not an instance of 'Schema'"
    assert str(raises_with(TypeError, validate, data={}, schema=Schema({}), extra=1)) == \
        "validate() got an unexpected keyword argument 'extra'"
    assert str(raises_with(TypeError, validate, {}, data={})) == "validate() got multiple values for argument 'data'"


def test_counts():
    s = Schema({"a": Field(str, min_length=10, max_length=1), "b": Field(int, max_value=0), "c": Field(int)})
    result = validate({"a": "abc", "b": 5, "c": 1}, s)
    assert result["error_count"] == 3 and len(result["errors"]) == 3
    assert result["valid_count"] == 1  # a and b failed; a counts once


def test_same_named_fields_count_once():
    class K(str):
        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    s = Schema({K("a"): Field(int, max_value=0), K("a"): Field(int, max_value=0), "b": Field(int)})
    result = validate({"a": 1, "b": 1}, s)
    assert result["error_count"] == 2 and result["valid_count"] == 2


# ---- the straight road (exact types) agrees with the general road (subclasses) ------------


def test_roads_agree_on_seeded_random_values():
    rng = random.Random(99)
    fields = {
        "s": (Field(str, max_length=3, min_length=2), lambda: rng.choice(["", "a", "ab", "héé", "abcd", "\U0001F600\U0001F600"])),
        "i": (Field(int, min_value=-5, max_value=5), lambda: rng.choice([-6, -5, 0, 5, 6, True, 2**62])),
        "f": (Field(float, min_value=-1.5, max_value=1e23), lambda: rng.choice([-2.0, 0.0, float("nan"), float("inf"), 1e23, 7])),
        "d": (Field(Decimal, max_digits=4, decimal_places=2), lambda: rng.choice([Decimal("1.5"), Decimal("123.45"), Decimal("0.001"), Decimal("-0.00"), Decimal("1E+5"), Decimal("12345")])),
        "b": (Field(bytes, max_length=3), lambda: rng.randbytes(rng.randrange(6))),
        "l": (Field(list), lambda: rng.choice([[1, 2], {"a": 1}, "x", [[1.5], {"k": None}], (1,)]), None),
    }
    for _ in range(2000):
        keys = rng.sample(sorted(fields), rng.randrange(1, len(fields) + 1))
        schema = Schema({k: fields[k][0] for k in keys})
        record = {k: fields[k][1]() for k in keys}
        general = {k: general_road(v) for k, v in record.items()}
        assert validate(record, schema) == validate(general, schema), record


# Every field type, with the limits it can have, for comparing the roads value for value.
LIMITED_FIELDS = {
    "s": Field(str, nullable=True, max_length=3, min_length=1),
    "i": Field(int, nullable=True, min_value=-5, max_value=10**12),
    "f": Field(float, nullable=True, min_value=-1e9, max_value=1e200),
    "b": Field(bool, nullable=True),
    "d": Field(Decimal, nullable=True, max_digits=6, decimal_places=3),
    "dt": Field(datetime.datetime, nullable=True),
    "da": Field(datetime.date, nullable=True),
    "t": Field(datetime.time, nullable=True),
    "u": Field(uuid.UUID, nullable=True),
    "l": Field(list, nullable=True),
    "m": Field(dict, nullable=True),
    "by": Field(bytes, nullable=True, max_length=4),
}
assert sorted(LIMITED_FIELDS) == sorted(FIELD_TYPES)


def outcome(record, schema):
    try:
        return ("ok", validate(record, schema))
    except BaseException as e:  # noqa: BLE001 - both roads must fail the same way
        return ("error", type(e), str(e))


# A narrow record and a wide one (past the pool's threshold), both against the general road.
@pytest.mark.parametrize("padding", [0, 130], ids=["narrow", "wide"])
def test_every_exact_reader_agrees_with_the_general_road(padding):
    rng = random.Random(20261219 + padding)
    pad = {f"pad{i:03d}": 1 for i in range(padding)}
    for _ in range(1500 if padding == 0 else 400):
        keys = rng.sample(sorted(FIELD_TYPES), rng.randrange(1, 6))
        schema = Schema({**{k: LIMITED_FIELDS[k] for k in keys}, **{name: Field(int) for name in pad}})
        record = {**{k: random_value(rng, k) for k in keys}, **pad}
        general = {k: general_road(v) for k, v in record.items()}
        assert outcome(record, schema) == outcome(general, schema), record


def test_decimal_roads_agree_across_sizes_and_exponents():
    # Exact Decimals are measured from their storage; a subclass goes through its str().
    rng = random.Random(7)
    edges = [Decimal(t) for t in ("0", "-0", "0E-28", "0E-29", "0E+30", "79228162514264337593543950335",
                                  "79228162514264337593543950336", "7.9228162514264337593543950335", "1E+28",
                                  "1E+29", "1E-28", "1E-29", "-9999999999999999999", "10000000000000000000",
                                  "NaN", "-sNaN", "Infinity", "-Infinity")]
    for i in range(3000):
        if i < len(edges):
            value = edges[i]
        else:
            value = Decimal(rng.getrandbits(rng.randrange(1, 100))).scaleb(rng.randrange(-34, 34))
            value = -value if rng.random() < 0.5 else value
        limits = {k: rng.randrange(0, 30) for k in ("max_digits", "decimal_places") if rng.random() < 0.8}
        schema = Schema({"d": Field(Decimal, **limits)})
        assert outcome({"d": value}, schema) == outcome({"d": SubDecimal(value)}, schema), value


# ---- every text of a result against the rules spelled out in Python -------------------------


def limit_text(limit):
    """How a limit reads in messages and params: integers plainly, floats as the shortest digits
    that read back, positional, without a trailing ".0"."""
    if isinstance(limit, int):
        return str(limit)
    if limit in (float("inf"), float("-inf")):
        return "inf" if limit > 0 else "-inf"
    text = format(Decimal(repr(limit)), "f")
    return text[:-2] if text.endswith(".0") else text


def expected_errors(name, kind, limits, value):
    """The errors of one value as the rules define them, in rule order."""
    def limit_error(code, message, key, limit):
        text = limit_text(limit)
        return {"field": name, "message": message.format(text), "code": code, "params": {key: text}}

    def length_error(code, message, key, limit, length, with_length=True):
        params = {key: str(limit), "length": str(length)} if with_length else {key: str(limit)}
        return {"field": name, "message": message.format(limit, length), "code": code, "params": params}

    out = []
    if kind is str:
        n = len(value)
        if "max_length" in limits and n > limits["max_length"]:
            out.append(length_error("max_length", "Ensure this value has at most {} characters (it has {}).",
                                    "max_length", limits["max_length"], n))
        if "min_length" in limits and n < limits["min_length"]:
            out.append(length_error("min_length", "Ensure this value has at least {} characters (it has {}).",
                                    "min_length", limits["min_length"], n))
    elif kind in (int, float):
        if "min_value" in limits and value < limits["min_value"]:
            out.append(limit_error("min_value", "Ensure this value is greater than or equal to {}.", "min_value",
                                   limits["min_value"]))
        if "max_value" in limits and value > limits["max_value"]:
            out.append(limit_error("max_value", "Ensure this value is less than or equal to {}.", "max_value",
                                   limits["max_value"]))
    elif kind is Decimal:
        sign, digits, exponent = value.as_tuple()
        coefficient = int("".join(map(str, digits))) * 10 ** max(exponent, 0)
        count, places = (len(str(coefficient)) if coefficient else 1), max(-exponent, 0)
        if "max_digits" in limits and count > limits["max_digits"]:
            out.append(limit_error("max_digits", "Ensure that there are no more than {} digits in total.",
                                   "max_digits", limits["max_digits"]))
        if "decimal_places" in limits and places > limits["decimal_places"]:
            out.append(limit_error("max_decimal_places", "Ensure that there are no more than {} decimal places.",
                                   "decimal_places", limits["decimal_places"]))
    elif kind is bytes:
        if "max_length" in limits and len(value) > limits["max_length"]:
            out.append(length_error("max_length", "Ensure this value has at most {} bytes (it has {}).", "max_length",
                                    limits["max_length"], len(value), with_length=False))
    elif kind is list and not isinstance(value, (list, tuple)):
        out.append({"field": name, "message": "Expected a list.", "code": "invalid", "params": {}})
    elif kind is dict and not isinstance(value, dict):
        out.append({"field": name, "message": "Expected a dict.", "code": "invalid", "params": {}})
    return out


# (type, the limits it may declare with their candidate values, candidate values of the field)
_ORACLE_KINDS = [
    (str, {"max_length": [0, 3, 100], "min_length": [1, 4, 200]}, ["", "ab", "héllo", "\U0001F600" * 5, "x" * 150]),
    (int, {"min_value": [-(2**63), -5, 0], "max_value": [2**63 - 1, 7, -1]}, [-(2**63), -6, 0, 7, 8, 2**62]),
    (float, {"min_value": [-0.0, 0.1, 1e-07, float("-inf")], "max_value": [2.5, 1e22, 1e16 + 2, float("inf")]},
     [-1.0, 0.0, 0.05, 2.5, 3.0, 1e23, float("inf"), float("nan")]),
    (Decimal, {"max_digits": [1, 4, 28], "decimal_places": [0, 2, 27]},
     [Decimal("0"), Decimal("-0.00"), Decimal("1.50"), Decimal("123.456"), Decimal("0.001"), Decimal("1E+5"),
      Decimal("99999.9")]),
    (bytes, {"max_length": [0, 2, 64]}, [b"", b"ab", b"abc" * 30]),
    (list, {}, [[1, 2], (1,), {"a": 1}, "text"]),
    (dict, {}, [{"a": [1]}, [1], 5]),
]


def test_results_spell_out_the_rules():
    rng = random.Random(1234)
    for _ in range(300):
        fields, record, expected = {}, {}, []
        for i in range(rng.randrange(1, 9)):
            kind, limit_choices, values = rng.choice(_ORACLE_KINDS)
            limits = {k: rng.choice(v) for k, v in limit_choices.items() if rng.random() < 0.7}
            name = f"{kind.__name__}_{i}é"
            fields[name] = Field(kind, **limits)
            record[name] = rng.choice(values)
            expected.extend(expected_errors(name, kind, limits, record[name]))
        schema = Schema(fields)
        failed = {e["field"] for e in expected}
        want = {"valid_count": len(fields) - len(failed), "error_count": len(expected), "is_valid": not expected,
                "errors": expected}
        assert validate(record, schema) == want, record
        # The same values through their typed copies give the same texts.
        general = {k: general_road(v) for k, v in record.items()}
        assert validate(general, schema) == want, record


# ---- the parallel path ----------------------------------------------------------------------


def field_for(i):
    kind = i % 4
    if kind == 0:
        return Field(str, max_length=2)
    if kind == 1:
        return Field(int, min_value=0, max_value=10)
    if kind == 2:
        return Field(Decimal, max_digits=3, decimal_places=1)
    return Field(float, min_value=0.5)


def wide_schema(n):
    return Schema({f"f{i:05d}": field_for(i) for i in range(n)})


def wide_record(n, seed):
    rng = random.Random(seed)
    choices = [["a", "abc"], [5, -1, 11], [Decimal("1.5"), Decimal("12.34")], [1.0, 0.25]]
    return {f"f{i:05d}": rng.choice(choices[i % 4]) for i in range(n)}


def test_threshold_gives_identical_reports():
    # The same failing fields in a record of 127 fields (sequential) and of 128 (parallel).
    record127 = wide_record(127, 1)
    record128 = dict(record127, f00127=1.0)  # plus one passing float field
    r127 = validate(record127, wide_schema(127))
    r128 = validate(record128, wide_schema(128))
    assert r127["errors"] == r128["errors"]
    assert r127["error_count"] == r128["error_count"]
    assert r128["valid_count"] == r127["valid_count"] + 1


@pytest.mark.parametrize("n", [128, 129, 1023, 1024, 5000])
def test_parallel_path_matches_field_by_field(n):
    record = wide_record(n, n)
    whole = validate(record, wide_schema(n))
    # Each field checked alone (the sequential path) gives its errors; together, in field order.
    expected = []
    for i, (name, value) in enumerate(record.items()):
        expected.extend(validate({name: value}, Schema({name: field_for(i)}))["errors"])
    assert whole["errors"] == expected
    assert whole["error_count"] == len(expected)
    assert whole["valid_count"] == n - len({e["field"] for e in expected})


def test_many_threads_share_one_schema():
    n = 3000
    schema = wide_schema(n)
    records = [wide_record(n, seed) for seed in range(4)]
    expected = [validate(r, schema) for r in records]
    failures = []

    def worker(k):
        try:
            for _ in range(15):
                assert validate(records[k % 4], schema) == expected[k % 4]
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
# The sanitizer runtimes' allocator lock is inherited held when a worker was freeing memory at
# the fork, so the child can hang inside malloc before any of our code runs.
@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="sanitizer allocator and fork")
def test_validates_in_a_forked_child_after_the_pool_started():
    code = """
import os, sys
sys.path[:0] = [{tests!r}, os.path.join({tests!r}, "core")]
from test_validate import wide_schema, wide_record
from tevrin_core._native import validate
schema = wide_schema(3000)
record = wide_record(3000, 3)
expected = validate(record, schema)   # starts the pool in the parent
pid = os.fork()
if pid == 0:
    ok = validate(record, schema) == expected
    os._exit(0 if ok else 1)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
""".format(tests=os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep, 1)[0])
    proc = subprocess.run([sys.executable, "-c", code], timeout=60, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr


def test_validate_leaves_memory_flat(leak_check):
    s = Schema({"s": Field(str, max_length=2), "d": Field(Decimal, max_digits=2), "n": Field(int, min_value=0),
                "b": Field(bytes, max_length=1), "l": Field(dict)})
    bad = {"s": "abc", "d": Decimal("1.234"), "n": -1, "b": b"xx", "l": [1]}
    good = {"s": "a", "d": Decimal("1.2"), "n": 1, "b": b"x", "l": {}}
    general = {"s": SubStr("abc"), "d": SubDecimal("1.234"), "n": SubInt(-1), "b": SubBytes(b"xx"), "l": SubList([1])}

    def round_trip():
        validate(good, s)
        validate(bad, s)
        validate(general, s)
        for broken in ({}, dict(good, n="x")):
            try:
                validate(broken, s)
            except (ValueError, TypeError):
                pass

    leak_check(round_trip, rounds=20_000, warmup=2_000)


def test_parallel_validate_leaves_memory_flat(leak_check):
    wide = wide_schema(1100)
    record = wide_record(1100, 5)
    leak_check(lambda: validate(record, wide), rounds=400, warmup=50)
