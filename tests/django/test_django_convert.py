"""Converting model field values by kind: what each kind accepts, how it is rendered, and the
exact errors for what it refuses. The legacy serialize_fields takes a hand-written descriptor,
so one value can be put through one kind directly; the saved-and-loaded tests in
test_django_serialize.py cover the values that databases really hand over."""

import datetime
import decimal
import json
import math
import uuid

import pytest

import tevrin_django
from conftest import raises_with

D = decimal.Decimal
UTC = datetime.timezone.utc


def desc(type_, name="v", nullable=False, has_default=False, **limits):
    return {"name": name, "type": type_, "nullable": nullable, "has_default": has_default, **limits}


def serialized(type_, value, **limits):
    return tevrin_django.serialize_fields([desc(type_, **limits)], {"v": value})["v"]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class TextOf:
    """An object whose __str__ gives `text` (or raises it, when it is an exception)."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        if isinstance(self.text, BaseException):
            raise self.text
        return self.text


class IsoOf:
    def __init__(self, text):
        self.text = text

    def isoformat(self):
        return self.text


class SubStr(str):
    pass


def numpy_bool(truth):
    """An object of a class named like numpy's bool scalar, in a module named numpy."""
    t = type("bool", (), {"__bool__": lambda self: truth})
    t.__module__ = "numpy"
    return t()


def nested_list(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


ACCEPTED = [
    ("CharField", "abc", "abc"),
    ("TextField", SubStr("sub"), "sub"),
    ("EmailField", "é@x.org", "é@x.org"),
    ("IntegerField", True, 1),
    ("IntegerField", Index(7), 7),
    ("IntegerField", 2147483648, 2147483648),  # the 32-bit range is a validation rule
    ("BigIntegerField", -(2**63), -(2**63)),
    ("FloatField", 5, 5.0),
    ("FloatField", True, 1.0),
    ("FloatField", D("1.5"), 1.5),
    ("BooleanField", False, False),
    ("BooleanField", numpy_bool(True), True),
    ("DecimalField", D("12.50"), "12.50"),
    ("DecimalField", "12.50", "12.50"),
    ("DecimalField", "1_000", "1000"),
    ("DecimalField", D("-0.00"), "0.00"),
    ("DecimalField", D("0E-8"), "0.00000000"),
    ("DecimalField", D("1.0E-7"), "0.00000010"),
    ("DecimalField", D("1E+2"), "100"),
    ("DecimalField", D("0." + "1" * 28 + "5"), "0." + "1" * 27 + "2"),
    ("DecimalField", D("0." + "9" * 29), "1." + "0" * 28),
    ("DecimalField", D("-0." + "1" * 28 + "49"), "-0." + "1" * 28),
    ("DateField", datetime.date(2024, 1, 15), "2024-01-15"),
    ("TimeField", datetime.time(10, 30), "10:30:00"),
    ("TimeField", datetime.time(10, 30, 0, 123456), "10:30:00.123456"),
    ("TimeField", IsoOf("10:30:00.1234567891"), "10:30:00.123456789"),
    ("DateTimeField", datetime.datetime(2024, 1, 15, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
     "2024-01-15T08:30:00+00:00"),
    ("DateTimeField", datetime.datetime(2024, 1, 15, 10, 30), "2024-01-15T10:30:00+00:00"),
    ("DateTimeField", IsoOf("2024-01-15 10:30:00 UTC"), "2024-01-15T10:30:00+00:00"),
    ("UUIDField", uuid.UUID(int=0xABC), "00000000-0000-0000-0000-000000000abc"),
    ("UUIDField", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
    ("UUIDField", "a0eebc999c0b4ef8bb6d6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
    ("UUIDField", "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
    ("UUIDField", "urn:uuid:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),
    ("JSONField", {"b": 1, "a": [None, True, "x", 1.5]}, {"a": [None, True, "x", 1.5], "b": 1}),
    ("JSONField", [1, 2], [1, 2]),
    ("JSONField", "text", "text"),
    ("JSONField", (1, "t"), [1, "t"]),
    ("JSONField", {1: "int key", "1": "str key"}, {"1": "str key"}),
    ("JSONField", 2**64, float(2**64)),
    ("JSONField", nested_list(127), nested_list(127)),
    ("BinaryField", b"hi", "aGk="),
    ("BinaryField", bytearray(b"hi"), "aGk="),
    ("BinaryField", memoryview(b"hi"), "aGk="),
    ("BinaryField", [104, 105], "aGk="),
]


@pytest.mark.parametrize("type_, value, expected", ACCEPTED,
                         ids=[f"{t}-{type(v).__name__}-{i}" for i, (t, v, _) in enumerate(ACCEPTED)])
def test_accepted_values(type_, value, expected):
    out = serialized(type_, value)
    assert out == expected and type(out) is type(expected)


def test_json_keys_come_sorted_and_big_unsigned_ints_stay_exact():
    out = serialized("JSONField", {"b": 2**64 - 1, "a": -(2**63), "c": {"z": 1, "y": 2}})
    assert list(out) == ["a", "b", "c"] and list(out["c"]) == ["y", "z"]
    assert out["b"] == 2**64 - 1 and type(out["b"]) is int
    assert out["a"] == -(2**63) and type(out["a"]) is int


@pytest.mark.parametrize("type_", ["CharField", "IntegerField", "DecimalField", "JSONField", "BinaryField",
                                   "DateTimeField"])
def test_none_is_null_for_every_kind_without_calling_anything(type_):
    assert serialized(type_, None) is None


REFUSED = [
    ("CharField", 5, TypeError, "type conversion error: expected str, got int"),
    ("SlugField", "\ud800", TypeError, "type conversion error: expected str, got str"),
    ("IntegerField", "5", TypeError, "type conversion error: expected int, got str"),
    ("IntegerField", 3.0, TypeError, "type conversion error: expected int, got float"),
    ("BigIntegerField", 2**63, TypeError, "type conversion error: expected int (i64), got int"),
    ("FloatField", "1.5", TypeError, "type conversion error: expected float, got str"),
    ("FloatField", 10**400, TypeError, "type conversion error: expected float, got int"),
    ("BooleanField", 1, TypeError, "type conversion error: expected bool, got int"),
    ("BooleanField", 0, TypeError, "type conversion error: expected bool, got int"),
    ("DecimalField", D("NaN"), ValueError, "serialization error on field 'v': cannot parse 'NaN' as Decimal"),
    ("DecimalField", D("-Infinity"), ValueError,
     "serialization error on field 'v': cannot parse '-Infinity' as Decimal"),
    ("DecimalField", "1.2.3", ValueError, "serialization error on field 'v': cannot parse '1.2.3' as Decimal"),
    ("DecimalField", "_1", ValueError, "serialization error on field 'v': cannot parse '_1' as Decimal"),
    ("DecimalField", "1" * 30, ValueError, "serialization error on field 'v': cannot parse '" + "1" * 30 + "' as Decimal"),
    ("DecimalField", TextOf(RuntimeError("no text")), TypeError,
     "type conversion error: expected Decimal (via str), got TextOf"),
    ("DecimalField", TextOf(b"1"), TypeError, "type conversion error: expected Decimal (via str), got TextOf"),
    ("DateField", datetime.datetime(2024, 1, 15, 10, 30), ValueError,
     "serialization error on field 'v': cannot parse '2024-01-15T10:30:00' as date"),
    ("DateField", "2024-01-15", TypeError, "type conversion error: expected date, got str"),
    ("TimeField", datetime.time(10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=1))), ValueError,
     "serialization error on field 'v': cannot parse '10:30:00+01:00' as time"),
    ("TimeField", "10:30", TypeError, "type conversion error: expected time, got str"),
    ("DateTimeField", datetime.date(2024, 1, 15), ValueError,
     "serialization error on field 'v': cannot parse '2024-01-15' as datetime"),
    ("DateTimeField", IsoOf(5), TypeError, "type conversion error: expected datetime, got IsoOf"),
    ("UUIDField", "not-a-uuid", ValueError, "serialization error on field 'v': cannot parse 'not-a-uuid' as UUID"),
    ("UUIDField", "URN:UUID:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", ValueError,
     "serialization error on field 'v': cannot parse 'URN:UUID:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11' as UUID"),
    ("JSONField", {"a": math.nan}, ValueError,
     "serialization error on field 'v': invalid JSON: expected value at line 1 column 7"),
    ("JSONField", nested_list(128), ValueError,
     "serialization error on field 'v': invalid JSON: recursion limit exceeded at line 1 column 128"),
    ("JSONField", {"a": D("1")}, ValueError,
     "serialization error on field 'v': json.dumps failed: TypeError: Object of type Decimal is not JSON serializable"),
    ("BinaryField", [104, 256], TypeError, "type conversion error: expected bytes, got list"),
    ("BinaryField", [-1], TypeError, "type conversion error: expected bytes, got list"),
    ("BinaryField", "hi", TypeError, "type conversion error: expected bytes, got str"),
    ("BinaryField", {}, TypeError, "type conversion error: expected bytes, got dict"),
]


@pytest.mark.parametrize("type_, value, exc_type, message", REFUSED,
                         ids=[f"{t}-{i}" for i, (t, *_rest) in enumerate(REFUSED)])
def test_refused_values(type_, value, exc_type, message):
    err = raises_with(exc_type, serialized, type_, value)
    assert str(err) == message
    assert err.__cause__ is None and not hasattr(err, "__notes__")


def test_nested_class_is_named_with_its_enclosing_class():
    class Outer:
        class Inner:
            pass

    err = raises_with(TypeError, serialized, "CharField", Outer.Inner())
    assert str(err) == "type conversion error: expected str, got test_nested_class_is_named_with_its_enclosing_class.<locals>.Outer.Inner"


def test_json_dumps_that_returns_no_text(monkeypatch):
    monkeypatch.setattr(json, "dumps", lambda value: 42)
    err = raises_with(ValueError, serialized, "JSONField", {"a": 1})
    assert str(err) == "json.dumps returned non-string: TypeError: 'int' object is not an instance of 'str'"


def test_json_module_that_cannot_be_imported(monkeypatch):
    import sys

    monkeypatch.setitem(sys.modules, "json", None)
    err = raises_with(ValueError, serialized, "JSONField", {"a": 1})
    assert str(err).startswith("cannot import json module: ModuleNotFoundError: ")


class Interrupting:
    """Raises KeyboardInterrupt from every conversion hook a kind may call."""

    def __index__(self):
        raise KeyboardInterrupt("index")

    def __float__(self):
        raise KeyboardInterrupt("float")

    def __str__(self):
        raise KeyboardInterrupt("str")

    def isoformat(self):
        raise KeyboardInterrupt("isoformat")

    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise KeyboardInterrupt("item")


@pytest.mark.parametrize("type_", ["IntegerField", "FloatField", "DecimalField", "DateField", "DateTimeField",
                                   "UUIDField", "BinaryField"])
def test_an_interrupt_inside_a_conversion_is_not_turned_into_a_type_error(type_):
    raises_with(KeyboardInterrupt, serialized, type_, Interrupting())


# ---- Quoted exceptions: an interrupt is never quoted ------------------------------------------
# Where a message quotes the caller's exception, an ordinary one is quoted as it stands, but an
# interrupt (KeyboardInterrupt, SystemExit, GeneratorExit: outside Exception) reaches the caller
# unchanged, as it does from a conversion hook.


class ItemsRaising(dict):
    """json's encoder calls items() on a dict subclass."""

    def __init__(self, error):
        super().__init__(a=1)
        self.error = error

    def items(self):
        raise self.error


class StrRaising(Exception):
    """An exception that cannot be shown: its str() raises `error`."""

    def __init__(self, error):
        super().__init__()
        self.error = error

    def __str__(self):
        raise self.error


def json_items(error, monkeypatch):
    return lambda: serialized("JSONField", ItemsRaising(error))


def json_dumps(error, monkeypatch):
    def dumps(value):
        raise error

    monkeypatch.setattr(json, "dumps", dumps)
    return lambda: serialized("JSONField", [1])


def json_import(error, monkeypatch):
    import builtins

    real = builtins.__import__

    def importing(name, *args, **kwargs):
        if name == "json":
            raise error
        return real(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", importing)
    return lambda: serialized("JSONField", [1])


def exception_str(error, monkeypatch):
    def dumps(value):
        raise StrRaising(error)

    monkeypatch.setattr(json, "dumps", dumps)
    return lambda: serialized("JSONField", [1])


def model_of(get_fields):
    meta = type("Meta", (), {"get_fields": lambda self: get_fields()})()
    model = type("M", (), {"_meta": meta})
    return lambda: (tevrin_django.extract_model_fields(model), tevrin_django.ModelSchema(model))


def get_fields(error, monkeypatch):
    def raising():
        raise error

    return model_of(raising)


def fields_len(error, monkeypatch):
    class Fields:
        def __getitem__(self, i):
            raise IndexError

        def __len__(self):
            raise error

    return model_of(Fields)


def fields_iteration(error, monkeypatch):
    class Fields:
        def __getitem__(self, i):
            raise error

    return model_of(Fields)


def field_name(error, monkeypatch):
    class Field:
        is_relation = False

        @property
        def name(self):
            raise error

    return model_of(lambda: [Field()])


@pytest.mark.parametrize(
    "site, ordinary",
    [
        (json_items, "serialization error on field 'v': json.dumps failed: RuntimeError: stop"),
        (json_dumps, "serialization error on field 'v': json.dumps failed: RuntimeError: stop"),
        (json_import, "cannot import json module: RuntimeError: stop"),
        (exception_str, "serialization error on field 'v': json.dumps failed: StrRaising: <exception str() failed>"),
        (get_fields, "_meta.get_fields() failed: RuntimeError: stop"),
        (fields_len, None),  # an ordinary error from __len__ only loses the size hint
        (fields_iteration, "cannot iterate _meta.get_fields(): RuntimeError: stop"),
        (field_name, "field missing 'name': RuntimeError: stop"),
    ],
    ids=["json-items", "json-dumps", "json-import", "exception-str", "get-fields", "fields-len",
         "fields-iteration", "field-name"],
)
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_an_interrupt_is_never_quoted_into_a_message(site, ordinary, error, monkeypatch):
    err = raises_with(error, site(error("stop"), monkeypatch))
    assert str(err) == "stop"
    call = site(RuntimeError("stop"), monkeypatch)
    if ordinary is None:
        call()
    else:
        assert str(raises_with(ValueError, call)) == ordinary
