"""validate_many(): the raw-value rules of dict items (type tests that become entries, then the
constraints), object items through extraction, the combined counts and order, and a list or
item changed by the caller's code during the call."""

import datetime
import decimal
import gc
import os
import subprocess
import sys
import textwrap
import uuid

import pytest

from conftest import raises_with
from general_road import general_road
from tevrin_core._native import Field, Schema, validate, validate_many

Decimal = decimal.Decimal
EMPTY = {"valid_count": 0, "error_count": 0, "is_valid": True, "errors": []}


def entries(python_type, value, **constraints):
    result = validate_many([{"x": value}], Schema({"x": Field(python_type, **constraints)}))
    return [(e["code"], e["message"], e["params"]) for e in result["errors"]]


class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


class Raises:
    """Every protocol the raw type tests use raises `exc`, or a new exception that `exc` makes."""

    def __init__(self, exc):
        self.exc = exc

    def _raise(self):
        raise self.exc() if isinstance(self.exc, type) else self.exc

    def __len__(self):
        self._raise()

    def __index__(self):
        self._raise()

    def __float__(self):
        self._raise()

    def __str__(self):
        self._raise()

    def isoformat(self):
        self._raise()


class Index:
    def __index__(self):
        return 7


class FloatLike:
    def __float__(self):
        return 2.5


class IsoLike:
    def isoformat(self):
        return 42  # not looked at


class BadUtf8:
    def __str__(self):
        return "\ud800"


class NumpyLikeBool:
    pass


NumpyLikeBool.__name__ = NumpyLikeBool.__qualname__ = "bool_"
NumpyLikeBool.__module__ = "numpy"


def invalid(name):
    return [("invalid", f"Invalid type: expected {name}.", {})]


def max_length(limit, length):
    return [("max_length", f"Ensure this value has at most {limit} characters (it has {length}).",
             {"max_length": str(limit), "length": str(length)})]


def max_digits(limit):
    return [("max_digits", f"Ensure that there are no more than {limit} digits in total.", {"max_digits": str(limit)})]


def max_places(limit):
    return [("max_decimal_places", f"Ensure that there are no more than {limit} decimal places.",
             {"decimal_places": str(limit)})]


def min_value(text):
    return [("min_value", f"Ensure this value is greater than or equal to {text}.", {"min_value": text})]


def max_value(text):
    return [("max_value", f"Ensure this value is less than or equal to {text}.", {"max_value": text})]


RAW_CASES = [
    # str: anything with a length passes the type test, and len() is the measure
    ("str-ok", str, "héllo", {"max_length": 5}, []),
    ("str-bytes-measured", str, b"abc", {"max_length": 2}, max_length(2, 3)),
    ("str-list-measured", str, [1, 2, 3], {"max_length": 2}, max_length(2, 3)),
    ("str-sized-object", str, Sized(4), {"max_length": 3}, max_length(3, 4)),
    ("str-int", str, 42, {}, invalid("str")),
    ("str-len-raises", str, Raises(ValueError("no")), {}, invalid("str")),
    ("str-both-limits", str, "abcdefg", {"min_length": 10, "max_length": 5}, max_length(5, 7) + [
        ("min_length", "Ensure this value has at least 10 characters (it has 7).", {"min_length": "10", "length": "7"})]),
    # int: the interpreter's conversion to a C long
    ("int-true", int, True, {"min_value": 2}, min_value("2")),
    ("int-index", int, Index(), {"max_value": 5}, max_value("5")),
    ("int-float", int, 1.5, {}, invalid("int")),
    ("int-str", int, "1", {}, invalid("int")),
    ("int-too-big", int, 2**64, {}, invalid("int")),
    ("int-decimal", int, Decimal(1), {}, invalid("int")),
    ("int-smallest", int, -(2**63), {"min_value": -(2**63) + 1}, min_value("-9223372036854775807")),
    ("int-both-limits", int, 7, {"min_value": 10, "max_value": 5}, min_value("10") + max_value("5")),
    ("int-index-raises", int, Raises(ValueError("no")), {}, invalid("int")),
    # float: exact floats directly, anything else through __float__ / __index__
    ("float-int", float, 3, {"max_value": 2.5}, max_value("2.5")),
    ("float-true", float, True, {}, []),
    ("float-decimal", float, Decimal("4.5"), {"min_value": 5.0}, min_value("5")),
    ("float-float-like", float, FloatLike(), {"max_value": 1e-07}, max_value("0.0000001")),
    ("float-str", float, "3.0", {}, invalid("float")),
    ("float-int-too-big", float, 2**1024, {}, invalid("float")),
    ("float-nan-passes", float, float("nan"), {"min_value": 0.0, "max_value": 1.0}, []),
    ("float-negative-zero-limit", float, -1.0, {"min_value": -0.0}, min_value("-0")),
    ("float-inf-limit", float, 1.0, {"max_value": float("-inf")}, max_value("-inf")),
    ("float-float-raises", float, Raises(ValueError("no")), {}, invalid("float")),
    # bool: exactly the bool type
    ("bool-true", bool, True, {}, []),
    ("bool-one", bool, 1, {}, invalid("bool")),
    ("bool-numpy-like", bool, NumpyLikeBool(), {}, invalid("bool")),
    # Decimal: str() must work; its text is counted, never parsed
    ("decimal-digits", Decimal, Decimal("123.45"), {"max_digits": 4}, max_digits(4)),
    ("decimal-places", Decimal, Decimal("123.45"), {"decimal_places": 1}, max_places(1)),
    ("decimal-both", Decimal, Decimal("123.456"), {"max_digits": 4, "decimal_places": 2}, max_digits(4) + max_places(2)),
    ("decimal-trailing-zeros", Decimal, Decimal("1.50"), {"max_digits": 2, "decimal_places": 2}, max_digits(2)),
    ("decimal-exponent-digits", Decimal, Decimal("1E+5"), {"max_digits": 5}, max_digits(5)),
    ("decimal-exponent-digits-fit", Decimal, Decimal("1E+5"), {"max_digits": 6}, []),
    ("decimal-exponent-places", Decimal, Decimal("1.23E-7"), {"max_digits": 3, "decimal_places": 8}, max_places(8)),
    ("decimal-zero-exponent", Decimal, Decimal("0E-7"), {"max_digits": 1, "decimal_places": 6}, max_places(6)),
    ("decimal-exponent-past-32-bits", Decimal, Decimal("1E+2147483647"), {"max_digits": 2147483647},
     max_digits(2147483647)),
    ("decimal-exponent-out-of-range", Decimal, "1E+4294967296", {"max_digits": 1}, []),
    ("decimal-nan-counted", Decimal, Decimal("NaN"), {"max_digits": 2}, max_digits(2)),
    ("decimal-str-text", Decimal, "abc", {"max_digits": 2}, max_digits(2)),
    ("decimal-int", Decimal, 12345, {"max_digits": 4}, max_digits(4)),
    ("decimal-str-raises", Decimal, Raises(ValueError("no")), {}, invalid("Decimal")),
    ("decimal-str-not-utf8", Decimal, BadUtf8(), {}, invalid("Decimal")),
    # datetime, date, time: isoformat() must work, its result is not looked at
    ("datetime-date", datetime.datetime, datetime.date(2024, 1, 1), {}, []),
    ("datetime-aware", datetime.datetime,
     datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(seconds=30))), {}, []),
    ("date-datetime", datetime.date, datetime.datetime(2024, 1, 1, 10), {}, []),
    ("time-aware", datetime.time, datetime.time(10, tzinfo=datetime.timezone.utc), {}, []),
    ("time-iso-like", datetime.time, IsoLike(), {}, []),
    ("datetime-str", datetime.datetime, "2024-01-01", {}, invalid("datetime")),
    ("date-int", datetime.date, 5, {}, invalid("date")),
    ("time-isoformat-raises", datetime.time, Raises(ValueError("no")), {}, invalid("time")),
    # UUID: str() must be one of the UUID text forms
    ("uuid-object", uuid.UUID, uuid.UUID(int=5), {}, []),
    ("uuid-hyphenated-upper", uuid.UUID, "12345678-1234-1234-1234-123456789ABC", {}, []),
    ("uuid-simple", uuid.UUID, "12345678123412341234123456789abc", {}, []),
    ("uuid-braced", uuid.UUID, "{12345678-1234-1234-1234-123456789abc}", {}, []),
    ("uuid-urn", uuid.UUID, "urn:uuid:12345678-1234-1234-1234-123456789abc", {}, []),
    ("uuid-urn-upper-prefix", uuid.UUID, "URN:UUID:12345678-1234-1234-1234-123456789abc", {}, invalid("UUID")),
    ("uuid-braced-simple", uuid.UUID, "{12345678123412341234123456789abc}", {}, invalid("UUID")),
    ("uuid-text", uuid.UUID, "xyz", {}, invalid("UUID")),
    ("uuid-int", uuid.UUID, 123, {}, invalid("UUID")),
    ("uuid-str-raises", uuid.UUID, Raises(ValueError("no")), {}, invalid("UUID")),
    # list and dict: the Python types themselves, nothing serialized
    ("list-tuple", list, (1, 2), {}, [("invalid", "Expected a list.", {})]),
    ("list-of-unserializable", list, [object()], {}, []),
    ("dict-list", dict, [1], {}, [("invalid", "Expected a dict.", {})]),
    ("dict-with-int-keys", dict, {1: object()}, {}, []),
    # bytes: anything with a length; only max_length, and "length" stays out of params
    ("bytes-str", bytes, "abc", {"max_length": 2},
     [("max_length", "Ensure this value has at most 2 bytes (it has 3).", {"max_length": "2"})]),
    ("bytes-bytearray", bytes, bytearray(b"ab"), {"max_length": 2}, []),
    ("bytes-int", bytes, 5, {}, invalid("bytes")),
    ("bytes-len-raises", bytes, Raises(ValueError("no")), {}, invalid("bytes")),
]


@pytest.mark.parametrize("python_type, value, constraints, expected", [c[1:] for c in RAW_CASES],
                         ids=[c[0] for c in RAW_CASES])
def test_raw_value_rules(python_type, value, constraints, expected):
    assert entries(python_type, value, **constraints) == expected


@pytest.mark.parametrize("value", [
    "abc", "héllo\U0001F600", 42, -(2**63), 2.5, float("inf"), Decimal("123.45"), Decimal("1E+5"), Decimal("-0.00"),
    datetime.datetime(2024, 1, 15, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30))),
    datetime.date(2024, 1, 15), datetime.time(10, 30, 0, 250000), uuid.UUID(int=2**128 - 1), [1, [2]], {"a": 1},
    b"abc", b"",
], ids=repr)
def test_exact_values_and_their_subclasses_give_the_same_entries(value):
    """Exact built-in values are measured in place; a subclass takes the Python operation."""
    fields = {
        "s": Field(str, max_length=2), "i": Field(int, min_value=0, max_value=10), "f": Field(float, max_value=1.0),
        "b": Field(bool), "d": Field(Decimal, max_digits=3, decimal_places=1), "dt": Field(datetime.datetime),
        "da": Field(datetime.date), "t": Field(datetime.time), "u": Field(uuid.UUID), "l": Field(list),
        "m": Field(dict), "y": Field(bytes, max_length=2),
    }
    schema = Schema(fields)
    exact = validate_many([{name: value for name in fields}], schema)
    general = validate_many([{name: general_road(value) for name in fields}], schema)
    assert exact == general


def test_empty_list_and_empty_schema():
    assert validate_many([], Schema({"x": Field(int)})) == EMPTY
    assert validate_many([{}, object(), None], Schema({})) == EMPTY


def test_missing_or_none_required_value_is_an_entry_and_the_call_goes_on():
    schema = Schema({"email": Field(str), "note": Field(str, nullable=True), "tag": Field(str, default=True),
                     "age": Field(int)})
    result = validate_many([{"email": None, "age": "x"}, {"note": None, "tag": None, "age": 3}], schema)
    assert result["errors"] == [
        {"field": "email", "message": "This field is required.", "code": "required", "params": {}},
        {"field": "age", "message": "Invalid type: expected int.", "code": "invalid", "params": {}},
        {"field": "email", "message": "This field is required.", "code": "required", "params": {}},
    ]


@pytest.mark.parametrize("field, value, expected", [
    (Field(str, max_length=1, nullable=True), "ab", [("max_length", "Ensure this value has at most 1 characters (it has 2).")]),
    (Field(int, max_value=0, default=True), 3, [("max_value", "Ensure this value is less than or equal to 0.")]),
    (Field(Decimal, max_digits=2, default=True), Decimal("123"),
     [("max_digits", "Ensure that there are no more than 2 digits in total.")]),
    (Field(float, min_value=0, nullable=True, default=True), -0.5,
     [("min_value", "Ensure this value is greater than or equal to 0.")]),
], ids=["nullable-too-long", "default-too-large", "default-too-many-digits", "nullable-default-too-small"])
@pytest.mark.parametrize("road", ["dict", "object"])
def test_a_present_value_of_a_nullable_or_default_field_is_checked(field, value, expected, road):
    item = {"x": value} if road == "dict" else Record(x=value)
    result = validate_many([item], Schema({"x": field}))
    assert [(e["code"], e["message"]) for e in result["errors"]] == expected
    assert result["valid_count"] == 0


@pytest.mark.parametrize("items, expected_valid", [
    ([{"name": None, "n": 1}, {"n": 1}], 2 * 3 - 1),  # email fails in both items: one name
    ([{"name": "abcdef", "email": "e", "n": 1}, {"name": None, "email": "e", "n": "x"}], 2 * 3 - 2),
    ([{"name": "abcd", "email": "e", "n": 1}], 3 - 1),  # one field, two rules
    ([{"n": 1}, {"n": 2}, {"n": 3}], 3 * 3 - 1),
], ids=["same-field-in-two-items", "two-fields", "two-rules-of-one-field", "three-items"])
def test_valid_count_subtracts_distinct_field_names(items, expected_valid):
    schema = Schema({"name": Field(str, max_length=3, min_length=5, nullable=True), "email": Field(str),
                     "n": Field(int)})
    result = validate_many(items, schema)
    assert result["valid_count"] == expected_valid
    assert result["error_count"] == len(result["errors"]) > 0
    assert result["is_valid"] is False


def test_two_fields_of_one_name_count_once():
    class Key(str):  # two keys of one text, so the schema has two fields named "a"
        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    schema = Schema({Key("a"): Field(int), Key("a"): Field(str), "b": Field(int)})
    result = validate_many([{"a": 1.5, "b": 1}, {"b": 2}], schema)
    assert [(e["field"], e["code"]) for e in result["errors"]] == [("a", "invalid"), ("a", "invalid"),
                                                                   ("a", "required"), ("a", "required")]
    assert result["valid_count"] == 2 * 3 - 1


def test_errors_stand_item_by_item_field_by_field_rule_by_rule():
    schema = Schema({"a": Field(str, max_length=1, min_length=5), "b": Field(int, max_value=0)})
    result = validate_many([{"b": 1, "a": "xy"}, {"a": 5, "b": "z"}], schema)
    assert [(e["field"], e["code"]) for e in result["errors"]] == [
        ("a", "max_length"), ("a", "min_length"), ("b", "max_value"), ("a", "invalid"), ("b", "invalid")]


class Record:
    def __init__(self, **values):
        self.__dict__.update(values)


def test_object_items_are_extracted_and_checked_as_validate_does():
    schema = Schema({"name": Field(str, max_length=3), "price": Field(Decimal, max_digits=3)})
    obj = Record(name="abcd", price=Decimal("12.34"))
    result = validate_many([obj, {"name": 5, "price": Decimal("1")}, obj], schema)
    single = validate(obj, schema)["errors"]
    assert result["errors"] == single + [
        {"field": "name", "message": "Invalid type: expected str.", "code": "invalid", "params": {}}] + single
    assert result["valid_count"] == 3 * 2 - 2


@pytest.mark.parametrize("field", [Field(int, nullable=True), Field(int, default=True)], ids=["nullable", "default"])
def test_a_present_value_of_the_wrong_type_in_a_nullable_or_default_field_is_an_entry(field):
    result = validate_many([{"x": "7"}, {"x": None}, {}], Schema({"x": field}))
    assert result["errors"] == [{"field": "x", "message": "Invalid type: expected int.", "code": "invalid", "params": {}}]


# The child caps its address space so that the worker pool cannot start (as tests/core/test_fault.py
# shows, a wide validate() then ends in the fault); validate_many checks a wide object item on the
# calling thread, field by field, and never needs the pool.
_WIDE_OBJECT_WITHOUT_POOL = textwrap.dedent(
    """
    import decimal, os, resource
    from tevrin_core._native import Field, Schema, validate, validate_many

    class Record:
        pass

    fields, values = {}, {}
    for i in range(130):
        kind = i % 4
        fields[f"f{i}"] = [Field(int, max_value=5), Field(str, max_length=2), Field(float, min_value=0),
                           Field(decimal.Decimal, max_digits=3)][kind]
        values[f"f{i}"] = [i % 9, "abc"[: i % 4], -1.5 if i % 7 == 0 else 2.5,
                           decimal.Decimal("1234") if i % 3 == 0 else decimal.Decimal("1.2")][kind]
    record = Record()
    record.__dict__.update(values)
    schema = Schema(fields)
    per_field = []
    for name, field in fields.items():
        one = Record()
        setattr(one, name, values[name])
        per_field += validate(one, Schema({name: field}))["errors"]

    with open("/proc/self/statm") as f:
        used = int(f.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (2 << 20), resource.RLIM_INFINITY))
    result = validate_many([record, record], schema)
    try:
        validate(values, schema)
    except BaseException as e:
        pool = type(e).__qualname__
    else:
        pool = "started"
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(pool)
    print(len(per_field) > 0, result["errors"] == per_field * 2, result["error_count"] == 2 * len(per_field))
    print(len(os.listdir("/proc/self/task")))
    """
)


@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="address-space limit under a sanitizer")
def test_a_wide_object_item_is_checked_field_by_field_without_the_worker_pool():
    done = subprocess.run([sys.executable, "-c", _WIDE_OBJECT_WITHOUT_POOL], capture_output=True, text=True,
                          timeout=60, env={**os.environ, "TEVRIN_NUM_THREADS": "4"})
    assert done.returncode == 0, done.stderr
    pool, same, threads = done.stdout.splitlines()
    assert pool == "NativeFault"  # the pool really could not start in the child
    assert same == "True True True"
    assert threads == "1"


@pytest.mark.parametrize("item, exc_type, message", [
    (Record(), ValueError, "field 'email' is required but was null"),
    (Record(email=5), TypeError, "'int' object is not an instance of 'str'"),
], ids=["missing-attribute", "wrong-type"])
def test_an_object_item_that_cannot_be_extracted_ends_the_call(item, exc_type, message):
    schema = Schema({"email": Field(str)})
    err = raises_with(exc_type, validate_many, [{"email": 5}, item], schema)
    assert str(err) == message


def test_a_dict_subclass_is_read_from_its_own_storage():
    class Odd(dict):
        def __missing__(self, key):
            return "supplied"

        def __getitem__(self, key):
            return "supplied"

        def get(self, key, default=None):
            return "supplied"

    schema = Schema({"a": Field(str), "b": Field(int)})
    result = validate_many([Odd(b="not an int")], schema)
    assert [(e["field"], e["code"]) for e in result["errors"]] == [("a", "required"), ("b", "invalid")]


@pytest.mark.parametrize("exc", [KeyboardInterrupt(), SystemExit(3), GeneratorExit()], ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("python_type", [str, int, float, Decimal, datetime.date, uuid.UUID, bytes],
                         ids=lambda t: t.__name__)
def test_exceptions_outside_exception_propagate_from_type_tests(python_type, exc):
    err = raises_with(type(exc), validate_many, [{"x": Raises(exc)}], Schema({"x": Field(python_type)}))
    assert err is exc


def test_an_ordinary_exception_of_a_type_test_is_not_left_pending():
    schema = Schema({"x": Field(int), "y": Field(str)})
    result = validate_many([{"x": Raises(RuntimeError("boom")), "y": Raises(MemoryError())}], schema)
    assert [e["message"] for e in result["errors"]] == ["Invalid type: expected int.", "Invalid type: expected str."]
    assert validate_many([{"x": 1, "y": ""}], schema)["is_valid"]


def test_a_failing_dict_lookup_ends_the_call():
    class Key(str):
        def __hash__(self):
            return hash("x")

        def __eq__(self, other):
            raise LookupError("compare")

    err = raises_with(LookupError, validate_many, [{Key("k"): 1}], Schema({"x": Field(int)}))
    assert str(err) == "compare"


@pytest.mark.parametrize("change, visited", [
    (lambda data: data.__delitem__(slice(1, None)), 1),  # shrinks: the visit ends at the new length
    (lambda data: data.append({"d": "999"}), 3),  # grows: items past the start length are not visited
    (lambda data: data.__setitem__(1, {"d": "999"}), 3),  # replaced: the new item is read at its turn
], ids=["shrunk", "grown", "replaced"])
def test_a_list_changed_by_the_callers_code(change, visited):
    class Changes:
        def __str__(self):
            change(data)
            return "12"

    data = [{"d": Changes()}, {"d": "34"}, {"d": "56"}]
    result = validate_many(data, Schema({"d": Field(Decimal, max_digits=1)}))
    assert result["error_count"] == visited
    assert result["valid_count"] == 3 - 1  # the count uses the three items of the start


def test_the_errors_found_so_far_are_out_of_reach_of_the_callers_code():
    name = "field_only_this_test_uses"
    seen = []

    class Snoop:
        """A value whose length test looks among all objects for a list of this call's entries."""

        def __len__(self):
            for o in gc.get_objects():
                if type(o) is list and o and all(type(e) is dict and e.get("field") == name for e in o):
                    seen.append(o)
            return 1

    result = validate_many([{name: "ab"}, {name: "cd"}, {name: Snoop()}], Schema({name: Field(str, max_length=0)}))
    assert seen == []
    assert result["error_count"] == len(result["errors"]) == 3


def test_an_item_and_its_values_are_held_while_the_callers_code_runs():
    class Clears:
        def isoformat(self):
            item = data[0]
            data.clear()  # drops the list's reference to the item, its only other one...
            item.clear()  # ...and the item's references to its values
            return ""

    class Drops:
        def __str__(self):
            data[0].clear()
            return "12.345"

    data = [{"when": Clears(), "count": "x"}]
    result = validate_many(data, Schema({"when": Field(datetime.date), "count": Field(int)}))
    assert [(e["field"], e["code"]) for e in result["errors"]] == [("count", "required")]  # read after the clear
    data = [{"price": Drops(), "n": 1}]
    result = validate_many(data, Schema({"price": Field(Decimal, max_digits=4), "n": Field(int)}))
    assert [(e["field"], e["code"]) for e in result["errors"]] == [("price", "max_digits"), ("n", "required")]


def test_a_list_subclass_is_read_from_its_own_storage():
    class Lying(list):
        def __len__(self):
            return 0

        def __iter__(self):
            return iter([])

        def __getitem__(self, i):
            raise AssertionError("not used")

    result = validate_many(Lying([{"x": "a"}, {"x": 1}]), Schema({"x": Field(int)}))
    assert result["error_count"] == 1 and result["valid_count"] == 1


def test_no_leak_on_success_and_error_paths(leak_check):
    schema = Schema({"s": Field(str, max_length=2), "i": Field(int, min_value=0), "d": Field(Decimal, max_digits=2),
                     "t": Field(datetime.datetime), "u": Field(uuid.UUID), "y": Field(bytes)})
    good = {"s": "ab", "i": 1, "d": Decimal("1.5"), "t": datetime.datetime(2024, 1, 1), "u": uuid.UUID(int=1), "y": b""}
    bad = {"s": "abc", "i": Raises(ValueError), "d": "123", "t": "x", "u": "y", "y": 1}
    obj = Record(**good)
    data = [good, bad, obj, {"s": None}]

    def call():
        validate_many(data, schema)
        try:
            validate_many([Record()], schema)
        except ValueError:
            pass

    leak_check(call, rounds=30_000, warmup=3_000)
