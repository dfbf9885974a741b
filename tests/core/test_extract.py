"""Reading field values from dicts and objects, and converting them by type."""

import collections
import datetime
import decimal
import functools
import json
import uuid

import pytest

from conftest import raises_with
from general_road import SubList, SubUUID
from tevrin_core._native import Field, Schema, serialize

Decimal = decimal.Decimal
UTC = datetime.timezone.utc


def one(python_type, value, **flags):
    """Serializes {"x": value} through a one-field schema and returns the rendered value."""
    return serialize({"x": value}, Schema({"x": Field(python_type, **flags)}))["x"]


def one_error(exc_type, python_type, value, **flags):
    return raises_with(exc_type, serialize, {"x": value}, Schema({"x": Field(python_type, **flags)}))


class Obj:
    def __init__(self, **kw):
        self.__dict__.update(kw)


# ---- reading the raw value ----------------------------------------------------------------


@pytest.mark.parametrize("record", [{}, {"x": None}, Obj(), Obj(x=None)], ids=["dict-missing", "dict-none", "obj-missing", "obj-none"])
@pytest.mark.parametrize("flags", [{"nullable": True}, {"default": True}], ids=["nullable", "default"])
def test_missing_or_none_allowed(record, flags):
    assert serialize(record, Schema({"x": Field(int, **flags)})) == {"x": None}


@pytest.mark.parametrize("record", [{}, {"x": None}, Obj(), Obj(x=None)], ids=["dict-missing", "dict-none", "obj-missing", "obj-none"])
def test_missing_or_none_required(record):
    err = raises_with(ValueError, serialize, record, Schema({"x": Field(int)}))
    assert str(err) == "field 'x' is required but was null"


def test_dict_subclasses_read_from_storage():
    class Loud(dict):
        def __getitem__(self, key):
            raise AssertionError("__getitem__ must not be called")

    d = collections.defaultdict(lambda: 5, {"a": 1})
    s = Schema({"a": Field(int), "b": Field(int, nullable=True)})
    assert serialize(d, s) == {"a": 1, "b": None}
    assert "b" not in d  # the default factory was not called
    assert serialize(Loud(a=2), s) == {"a": 2, "b": None}


def test_dict_lookup_error_propagates():
    class BadKey:
        def __hash__(self):
            return hash("x")

        def __eq__(self, other):
            raise RuntimeError("eq exploded")

    err = raises_with(RuntimeError, serialize, {BadKey(): 1}, Schema({"x": Field(int)}))
    assert str(err) == "eq exploded"


class Props:
    @property
    def broken(self):
        raise ValueError("nope")

    @property
    def interrupted(self):
        raise KeyboardInterrupt

    @property
    def exiting(self):
        raise SystemExit(3)


def test_failing_property_counts_as_missing():
    assert serialize(Props(), Schema({"broken": Field(int, nullable=True)})) == {"broken": None}
    err = raises_with(ValueError, serialize, Props(), Schema({"broken": Field(int)}))
    assert str(err) == "field 'broken' is required but was null"


@pytest.mark.parametrize("name, exc_type", [("interrupted", KeyboardInterrupt), ("exiting", SystemExit)])
def test_non_exception_from_attribute_propagates(name, exc_type):
    # Only Exception subclasses mean "missing"; an interrupt or exit must not turn into null.
    raises_with(exc_type, serialize, Props(), Schema({name: Field(int, nullable=True)}))


def test_getattr_fallback_is_used():
    class Dynamic:
        def __getattr__(self, name):
            if name == "x":
                return 7
            raise AttributeError(name)

    assert serialize(Dynamic(), Schema({"x": Field(int), "y": Field(int, nullable=True)})) == {"x": 7, "y": None}


def test_each_field_read_once_in_declaration_order():
    seen = []

    class Recorder:
        def __getattr__(self, name):
            seen.append(name)
            return 1

    serialize(Recorder(), Schema({"b": Field(int), "a": Field(int), "c": Field(int)}))
    assert seen == ["b", "a", "c"]


def test_first_failing_field_in_declaration_order_wins():
    s = Schema({"b": Field(int), "a": Field(str)})
    err = raises_with(TypeError, serialize, {"a": 1, "b": "x"}, s)
    assert "'str' object cannot be interpreted as an integer" in str(err)


# ---- conversions by type --------------------------------------------------------------------


@pytest.mark.parametrize(
    "python_type, value, expected",
    [
        (str, "héllo", "héllo"),
        (str, type("S", (str,), {})("sub"), "sub"),
        (int, True, 1),
        (int, 2**63 - 1, 2**63 - 1),
        (int, -(2**63), -(2**63)),
        (float, 3, 3.0),
        (float, Decimal("2.5"), 2.5),
        (float, -0.0, -0.0),
        (bool, False, False),
        (Decimal, "12.50", "12.50"),
        (Decimal, 0.1, "0.1"),
        (Decimal, Decimal("-0.00"), "0.00"),
        (Decimal, Decimal("0.00000001"), "0.00000001"),
        (Decimal, Decimal("0E-8"), "0.00000000"),
        (Decimal, Decimal("1.0E-7"), "0.00000010"),
        (Decimal, Decimal("1E+2"), "100"),
        (Decimal, Decimal("1.5E+3"), "1500"),
        (Decimal, 1e-07, "0.0000001"),  # str(1e-07) is "1e-07"
        (uuid.UUID, "12345678-1234-5678-1234-567812345678".upper(), "12345678-1234-5678-1234-567812345678"),
        (uuid.UUID, "{12345678-1234-5678-1234-567812345678}", "12345678-1234-5678-1234-567812345678"),
        (uuid.UUID, "urn:uuid:12345678-1234-5678-1234-567812345678", "12345678-1234-5678-1234-567812345678"),
        (uuid.UUID, "12345678123456781234567812345678", "12345678-1234-5678-1234-567812345678"),
        (list, {"b": 1, "a": [1, 2]}, {"a": [1, 2], "b": 1}),
        (dict, (1, 2), [1, 2]),
        (dict, {1: "int key", None: "none key"}, {"1": "int key", "null": "none key"}),
        (list, "just text", "just text"),
        (bytes, bytearray(b"ab"), "YWI="),
        (bytes, [102, 111, 111], "Zm9v"),
        (bytes, (0, 255), "AP8="),
    ],
    ids=lambda v: None,
)
def test_conversions(python_type, value, expected):
    result = one(python_type, value)
    assert result == expected
    assert type(result) is type(expected)


def test_negative_zero_float_keeps_sign():
    import math

    assert math.copysign(1.0, one(float, -0.0)) == -1.0


@pytest.mark.parametrize(
    "python_type, value, exc_type, message",
    [
        (str, 5, TypeError, "'int' object is not an instance of 'str'"),
        (str, "\ud800", UnicodeEncodeError, None),
        (int, 1.5, TypeError, "'float' object cannot be interpreted as an integer"),
        (int, 2**63, OverflowError, "Python int too large to convert to C long"),
        (float, "1.5", TypeError, "must be real number, not str"),
        (bool, 1, TypeError, "'int' object is not an instance of 'bool'"),
        (bool, None, ValueError, "field 'x' is required but was null"),
        (Decimal, Decimal("NaN"), TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: unknown character"),
        (Decimal, Decimal("Infinity"), TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: unknown character"),
        (Decimal, Decimal("0.12345678901234567890123456789"), TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Number has a high precision that can not be represented."),
        (Decimal, Decimal("1E-29"), TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Number has a high precision that can not be represented."),
        (Decimal, Decimal(2**96), TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: overflow from too many digits"),
        (Decimal, "", TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: empty"),
        (Decimal, "1.2.3", TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: two decimal points"),
        (Decimal, "_1", TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: must start lead with a number"),
        (Decimal, "-", TypeError, "type error on field 'x': expected Decimal, got invalid decimal string: Invalid decimal: no digits found"),
        (uuid.UUID, "not-a-uuid", TypeError, "type error on field 'x': expected UUID, got invalid UUID: invalid character: found `n` at 1"),
        (uuid.UUID, "1234", TypeError, "type error on field 'x': expected UUID, got invalid UUID: invalid length: expected length 32 for simple format, found 4"),
        (uuid.UUID, "1234-5678", TypeError, "type error on field 'x': expected UUID, got invalid UUID: invalid group count: expected 5, found 2"),
        (uuid.UUID, "12345678-1234-5678-1234-56781234567", TypeError, "type error on field 'x': expected UUID, got invalid UUID: invalid group length in group 4: expected 12, found 11"),
        (uuid.UUID, "1234567é-1234-5678-1234-567812345678", TypeError, "type error on field 'x': expected UUID, got invalid UUID: invalid character: found `é` at 8"),
        (datetime.date, "2024-01-15", AttributeError, None),
        (datetime.date, datetime.datetime(2024, 1, 15, 10, 30), TypeError, "type error on field 'x': expected date, got could not parse: trailing input"),
        (datetime.datetime, datetime.date(2024, 1, 15), TypeError, "type error on field 'x': expected datetime, got could not parse: premature end of input"),
        (datetime.time, datetime.time(10, 30, tzinfo=UTC), TypeError, "type error on field 'x': expected time, got could not parse: trailing input"),
        (datetime.datetime, datetime.datetime(2024, 1, 15, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30, seconds=15))), TypeError, "type error on field 'x': expected datetime, got could not parse: trailing input"),
        (list, [float("nan")], TypeError, "type error on field 'x': expected list, got invalid JSON: expected value at line 1 column 2"),
        (dict, {"a": float("-inf")}, TypeError, "type error on field 'x': expected dict, got invalid JSON: invalid number at line 1 column 8"),
        (list, [10**400], TypeError, "type error on field 'x': expected list, got invalid JSON: number out of range at line 1 column 402"),
        (list, {1, 2}, TypeError, "Object of type set is not JSON serializable"),
        (dict, {(1, 2): 3}, TypeError, "keys must be str, int, float, bool or None, not tuple"),
        (bytes, "abc", TypeError, "'str' object cannot be converted to a byte sequence"),
        (bytes, {1: 2}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        (bytes, [256], OverflowError, "out of range integral type conversion attempted"),
        (bytes, [-1], OverflowError, "out of range integral type conversion attempted"),
        (bytes, [1.0], TypeError, "'float' object cannot be interpreted as an integer"),
    ],
    ids=lambda v: None,
)
def test_conversion_errors(python_type, value, exc_type, message):
    err = one_error(exc_type, python_type, value)
    if message is not None:
        assert str(err) == message
    assert not hasattr(err, "__notes__")


@pytest.mark.parametrize("text", ["\ud800", "\udc00", "a\udbff"])
def test_lone_surrogate_in_json(text):
    err = one_error(TypeError, list, [text])
    assert str(err).startswith("type error on field 'x': expected list, got invalid JSON: ")
    assert ("lone leading surrogate in hex escape" in str(err)) or ("unexpected end of hex escape" in str(err))


def nested(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def test_json_nesting_limit():
    assert one(list, nested(127)) == nested(127)
    err = one_error(TypeError, list, nested(128))
    assert str(err).startswith("type error on field 'x': expected list, got invalid JSON: recursion limit exceeded at line 1 column ")


@pytest.mark.parametrize(
    "value, expected",
    [
        (datetime.datetime(2024, 1, 15, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30))), "2024-01-15T05:00:00+00:00"),
        (datetime.datetime(2024, 1, 15, 10, 30), "2024-01-15T10:30:00+00:00"),
        (datetime.datetime(2024, 1, 15, 0, 0, tzinfo=UTC), "2024-01-15T00:00:00+00:00"),
        (datetime.datetime(2024, 1, 15, 23, 30, 0, 123456, tzinfo=datetime.timezone(datetime.timedelta(hours=-3))), "2024-01-16T02:30:00.123456+00:00"),
        (datetime.datetime(1, 1, 1, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=1))), "0000-12-31T23:00:00+00:00"),
        (datetime.datetime(9999, 12, 31, 23, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=-2))), "+10000-01-01T01:00:00+00:00"),
        (datetime.datetime(2024, 2, 29, 12, 0, 0, 500000), "2024-02-29T12:00:00.500+00:00"),
    ],
    ids=["aware-shift", "naive", "utc-midnight", "negative-offset-next-day", "before-year-1", "after-year-9999", "millis"],
)
def test_datetime_rendering(value, expected):
    assert one(datetime.datetime, value) == expected


def test_zoneinfo_datetime_shifts_to_utc():
    zoneinfo = pytest.importorskip("zoneinfo")
    try:
        tz = zoneinfo.ZoneInfo("Europe/Paris")
    except zoneinfo.ZoneInfoNotFoundError:
        pytest.skip("no time zone data")
    assert one(datetime.datetime, datetime.datetime(2024, 7, 1, 12, 0, tzinfo=tz)) == "2024-07-01T10:00:00+00:00"


@pytest.mark.parametrize(
    "value, expected",
    [
        (datetime.time(10, 30), "10:30:00"),
        (datetime.time(10, 30, 0, 500000), "10:30:00.500"),
        (datetime.time(10, 30, 0, 123456), "10:30:00.123456"),
        (datetime.time(0, 0, 0, 1000), "00:00:00.001"),
        (datetime.date(2024, 1, 5), "2024-01-05"),
        (datetime.date(1, 1, 1), "0001-01-01"),
    ],
    ids=lambda v: str(v),
)
def test_date_and_time_rendering(value, expected):
    assert one(type(value), value) == expected


def test_str_and_isoformat_errors_pass_through():
    class Bad:
        def __str__(self):
            raise LookupError("no str")

        def isoformat(self):
            raise ArithmeticError("no iso")

    assert str(one_error(LookupError, Decimal, Bad())) == "no str"
    assert str(one_error(LookupError, uuid.UUID, Bad())) == "no str"
    assert str(one_error(ArithmeticError, datetime.date, Bad())) == "no iso"


def test_isoformat_must_return_str():
    class Odd:
        def isoformat(self):
            return 5

    assert str(one_error(TypeError, datetime.time, Odd())) == "'int' object is not an instance of 'str'"


def test_custom_isoformat_text_is_parsed():
    class Custom:
        def isoformat(self):
            return "2024-01-15 10:30:00 +01:00"

    assert one(datetime.datetime, Custom()) == "2024-01-15T09:30:00+00:00"


def test_field_read_sees_changes_made_by_earlier_conversions():
    # A conversion that runs the caller's code may change the record; later fields must be
    # read after it, not from a snapshot.
    record = {}

    class Meddling(datetime.date):
        def isoformat(self):
            record["b"] = 2
            del record["c"]
            return super().isoformat()

    record.update(a=Meddling(2024, 1, 2), b=1, c=3)
    s = Schema({"a": Field(datetime.date), "b": Field(int), "c": Field(int, nullable=True)})
    assert serialize(record, s) == {"a": "2024-01-02", "b": 2, "c": None}


class Key(str):
    """A str subclass that compares by text: a lookup may find it, but only through __eq__."""

    __hash__ = str.__hash__

    def __eq__(self, other):
        return str.__eq__(self, other)


def fresh(text):
    # An exact str equal to `text` but not the same object (neither interned nor a literal).
    return "".join(list(text))


@pytest.mark.parametrize(
    "make_record",
    [
        lambda: {fresh("a"): 1, fresh("b"): "x", fresh("c"): 2.5},
        lambda: {fresh("c"): 2.5, fresh("a"): 1, fresh("b"): "x"},
        lambda: {Key("a"): 1, fresh("b"): "x", fresh("c"): 2.5},
        lambda: {fresh("a"): 1, fresh("b"): "x", fresh("c"): 2.5, fresh("d"): 0},
        lambda: {fresh("a"): 1, fresh("c"): 2.5},
        lambda: {fresh("a"): 1, fresh("b\u00e9"): "x", fresh("c"): 2.5},
    ],
    ids=["in-order", "other-order", "subclass-key", "extra-key", "missing-key", "similar-key"],
)
def test_keys_equal_by_text_find_their_values(make_record):
    from tevrin_core._native import validate

    s = Schema({"a": Field(int), "b": Field(str, nullable=True), "c": Field(float)})
    record = make_record()
    plain = {str(k): v for k, v in record.items()}
    expected = {"a": 1, "b": plain.get("b"), "c": 2.5}
    assert serialize(record, s) == expected
    assert validate(record, s) == validate(plain, s)


_VALUES_FREED_BY_THEIR_OWN_CODE = '''
import uuid
from tevrin_core._native import Field, Schema, serialize, validate

def outcome(fn, record, schema):
    try:
        return ("ok", fn(record, schema))
    except Exception as e:
        return (type(e).__name__, str(e))

class Clears:
    def __float__(self):
        record.clear()  # drops the dict's reference to this very object
        return 1

for fn in (serialize, validate):
    record = {"x": Clears()}
    print(outcome(fn, record, Schema({"x": Field(float)}))[0])

def clears_then_five(self):
    record.clear()
    return 5

value = uuid.UUID(int=5)
uuid.UUID.int = property(clears_then_five)
for fn in (serialize, validate):
    record = {"u": value, "s": "".join(["ab"] * 1000)}
    print(outcome(fn, record, Schema({"u": Field(uuid.UUID), "s": Field(str, max_length=2)})))
'''


def test_values_freed_by_the_callers_own_code_are_not_read_after_free():
    # The debug allocator overwrites freed memory, so a read after free shows as a crash or as
    # garbage instead of passing by luck.
    import os
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", _VALUES_FREED_BY_THEIR_OWN_CODE], capture_output=True, text=True,
                          timeout=60, env={**os.environ, "PYTHONMALLOC": "debug"})
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "TypeError",
        "TypeError",
        # The UUID's str() ran the caller's code, which emptied the record: 's' is read after it.
        "('ValueError', \"field 's' is required but was null\")",
        "('ValueError', \"field 's' is required but was null\")",
    ]


def test_exact_uuid_follows_a_patched_str(monkeypatch):
    schema = Schema({"x": Field(uuid.UUID)})
    monkeypatch.setattr(uuid.UUID, "__str__", lambda self: "bad")
    exact = raises_with(TypeError, serialize, {"x": uuid.UUID(int=5)}, schema)
    sub = raises_with(TypeError, serialize, {"x": SubUUID(int=5)}, schema)
    assert str(exact) == str(sub) == (
        "type error on field 'x': expected UUID, got invalid UUID: invalid length: expected length 32 for simple format, found 3"
    )


_FIRST_DATE_WITH_AN_IMPORT_HOOK = '''
import builtins
import datetime
from tevrin_core._native import Field, Schema, serialize

record = {}
real_import = builtins.__import__

def hook(name, *args, **kwargs):
    if name == "datetime":
        record.clear()  # would free the values read ahead if reading a date ran an import
    return real_import(name, *args, **kwargs)

builtins.__import__ = hook
schema = Schema({"a": Field(datetime.date), "b": Field(str)})
record.update(a=datetime.date(2024, 1, 15), b="".join(["x"] * 40))
print(serialize(record, schema))
'''


def test_reading_the_first_date_of_a_process_runs_no_python_code():
    import os
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", _FIRST_DATE_WITH_AN_IMPORT_HOOK], capture_output=True, text=True,
                          timeout=60, env={**os.environ, "PYTHONMALLOC": "debug"})
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "{'a': '2024-01-15', 'b': '" + "x" * 40 + "'}"


def test_exact_json_trees_follow_a_replaced_json_module(monkeypatch):
    import json
    import sys

    from tevrin_core._native import validate

    schema = Schema({"x": Field(list)})
    monkeypatch.setattr(json, "dumps", lambda value, *a, **k: '{"patched": 1}')
    assert serialize({"x": [1]}, schema) == serialize({"x": SubList([1])}, schema) == {"x": {"patched": 1}}
    assert validate({"x": [1]}, schema) == validate({"x": SubList([1])}, schema)
    assert not validate({"x": [1]}, schema)["is_valid"]
    monkeypatch.setitem(sys.modules, "json", None)
    for value in ([1], SubList([1])):
        raises_with(ModuleNotFoundError, serialize, {"x": value}, schema)
    monkeypatch.undo()
    assert serialize({"x": [1]}, schema) == {"x": [1]}
    # Replaced again once the fast road is trusted, then put back.
    monkeypatch.setattr(json, "dumps", lambda value, *a, **k: "[2]")
    assert serialize({"x": [1]}, schema) == {"x": [2]}
    monkeypatch.undo()
    assert serialize({"x": [1]}, schema) == {"x": [1]}


class _KwEncoder(json.JSONEncoder):
    def encode(self, o):
        return '"kw"'


def _dumps_replacements():
    dumps = json.dumps
    return {
        "wraps": lambda mp: mp.setattr(json, "dumps", functools.wraps(dumps)(lambda value, *a, **k: "[2]")),
        "code": lambda mp: mp.setattr(dumps, "__code__", (lambda value, **k: "[2]").__code__),
        "kwdefaults": lambda mp: mp.setattr(dumps, "__kwdefaults__", {**dumps.__kwdefaults__, "cls": _KwEncoder}),
    }


@pytest.mark.parametrize(("how", "expected"), [("wraps", [2]), ("code", [2]), ("kwdefaults", "kw")],
                         ids=["functools-wraps-replacement", "changed-code", "changed-kwdefaults"])
def test_exact_json_trees_follow_a_json_dumps_that_imitates_or_changes_the_original(monkeypatch, how, expected):
    from tevrin_core._native import validate

    schema = Schema({"x": Field(list)})
    assert serialize({"x": [1]}, schema) == {"x": [1]}  # the fast road is trusted first
    _dumps_replacements()[how](monkeypatch)
    assert serialize({"x": [1]}, schema) == {"x": expected}
    assert validate({"x": [1]}, schema) == validate({"x": SubList([1])}, schema)
    monkeypatch.undo()
    assert serialize({"x": [1]}, schema) == {"x": [1]}
