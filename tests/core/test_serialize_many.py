"""serialize_many(): the list arguments of both list calls, the dict road (a copy with only the
conversion fields rewritten in Python's own text forms) against the object road of serialize(),
failures that end the call, and a list or item changed by the caller's code during the call."""

import base64
import datetime
import decimal
import functools
import random
import uuid

import pytest

from conftest import raises_with
from general_road import general_road
from tevrin_core._native import Field, Schema, serialize, serialize_many, validate_many

Decimal = decimal.Decimal
tz = datetime.timezone
td = datetime.timedelta


class Record:
    def __init__(self, **values):
        self.__dict__.update(values)


# ---- the list argument, for both list calls --------------------------------------------------

@pytest.mark.parametrize("fn", [serialize_many, validate_many], ids=lambda f: f.__name__)
@pytest.mark.parametrize("data_list, schema, message, note", [
    ((), Schema({}), "'tuple' object is not an instance of 'list'", "data_list"),
    (None, Schema({}), "'None' is not an instance of 'list'", "data_list"),
    (iter([]), Schema({}), "'list_iterator' object is not an instance of 'list'", "data_list"),
    ((), {}, "'tuple' object is not an instance of 'list'", "data_list"),  # data_list is checked first
    ([], {}, "'dict' object is not an instance of 'Schema'", "schema"),
    ([], Field(int), "'Field' object is not an instance of 'Schema'", "schema"),
], ids=["tuple", "none", "iterator", "both-wrong", "schema-dict", "schema-field"])
def test_argument_kinds(fn, data_list, schema, message, note):
    err = raises_with(TypeError, fn, data_list, schema)
    assert str(err) == message
    assert err.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("fn", [serialize_many, validate_many], ids=lambda f: f.__name__)
def test_binding(fn):
    name = fn.__name__
    assert fn.__text_signature__ == "(data_list, schema)"
    assert str(raises_with(TypeError, fn)) == f"{name}() missing 2 required positional arguments: 'data_list' and 'schema'"
    assert str(raises_with(TypeError, fn, [], Schema({}), 1)) == f"{name}() takes 2 positional arguments but 3 were given"
    assert fn(schema=Schema({}), data_list=[]) in ([], {"valid_count": 0, "error_count": 0, "is_valid": True,
                                                         "errors": []})


def test_docstrings_describe_the_two_roads():
    assert serialize_many.__doc__.startswith("Serializes a list of dicts or objects using a precompiled schema.\n\n"
                                             "Returns a list of dicts.")
    assert serialize_many.__doc__.endswith("Passthrough fields (str, int, float, bool, list, dict) are never touched.")
    assert "(Decimal→str, UUID→str, DateTime→isoformat, Bytes→base64)" in " ".join(serialize_many.__doc__.split())


# ---- the dict road ---------------------------------------------------------------------------

SCHEMA = Schema({"price": Field(Decimal), "when": Field(datetime.datetime), "name": Field(str),
                 "tags": Field(list)})


def test_dict_road_keeps_order_extra_keys_and_the_callers_objects():
    tags, extra = ["a"], object()
    item = {"zeta": extra, "when": datetime.datetime(2024, 1, 15, 10, 30), "name": "n", "tags": tags,
            "price": Decimal("1.50")}
    before = dict(item)
    [out] = serialize_many([item], SCHEMA)
    assert list(out) == ["zeta", "when", "name", "tags", "price"]
    assert out == {"zeta": extra, "when": "2024-01-15T10:30:00", "name": "n", "tags": tags, "price": "1.50"}
    assert out["tags"] is tags and out["zeta"] is extra and out is not item
    assert item == before  # the input is never written


class _ListedDict(dict):
    """A dict whose iteration, keys() and items disagree with its own storage."""

    listed = ["x"]

    def __iter__(self):
        return iter(self.listed)

    def keys(self):
        return list(self.listed)

    def __getitem__(self, key):
        return "lie"


class _ListsPrice(_ListedDict):
    listed = ["price"]


@pytest.mark.parametrize(
    ("item_type", "expected"),
    [
        (type("Plain", (dict,), {}), {"price": "2", "y": 1}),
        (_ListsPrice, {"price": "lie"}),
        (_ListedDict, ValueError("field 'price' is required but was null")),
    ],
    ids=["plain-subclass-own-storage", "iter-override-keys-and-getitem", "iter-override-hides-a-required-field"],
)
def test_dict_road_copies_a_dict_subclass_as_PyDict_Copy_does_into_a_plain_dict(item_type, expected):
    item = item_type(price=Decimal("2"), y=1)
    schema = Schema({"price": Field(Decimal)})
    if isinstance(expected, Exception):
        assert str(raises_with(type(expected), serialize_many, [item], schema)) == str(expected)
        return
    [out] = serialize_many([item], schema)
    assert type(out) is dict and out == expected


def test_dict_road_reads_no_field_that_needs_no_conversion():
    schema = Schema({"s": Field(str), "i": Field(int), "b": Field(bool), "l": Field(list), "d": Field(dict)})
    items = [{}, {"s": 5, "i": "x", "b": 2, "l": (), "d": [], "other": None}]
    assert serialize_many(items, schema) == items


@pytest.mark.parametrize("item, expected", [
    ({}, {}),  # absent stays absent
    ({"price": None}, {"price": None}),  # None stays None
    ({"price": Decimal("1E+2")}, {"price": "1E+2"}),  # str() as Python writes it
], ids=["absent", "none", "exponent-form"])
def test_optional_conversion_fields(item, expected):
    assert serialize_many([item], Schema({"price": Field(Decimal, nullable=True)})) == [expected]


@pytest.mark.parametrize("item", [{}, {"price": None}], ids=["absent", "none"])
def test_a_required_conversion_field_absent_or_none_ends_the_call(item):
    err = raises_with(ValueError, serialize_many, [{"price": Decimal(1)}, item], Schema({"price": Field(Decimal)}))
    assert str(err) == "field 'price' is required but was null"


AWARE = datetime.datetime(2024, 1, 15, 10, 30, tzinfo=tz(td(hours=5, minutes=30)))


def test_the_two_roads_differ_as_documented():
    schema = Schema({"when": Field(datetime.datetime), "blob": Field(bytes), "price": Field(Decimal)})
    values = {"when": AWARE, "blob": b"foo", "price": Decimal("1.50")}
    dict_out, object_out, dict_again = serialize_many([values, Record(**values), dict(values)], schema)
    assert dict_out == dict_again == {"when": "2024-01-15T10:30:00+05:30", "blob": "Zm9v", "price": "1.50"}
    assert object_out == serialize(Record(**values), schema) == {
        "blob": "Zm9v", "price": "1.50", "when": "2024-01-15T05:00:00+00:00"}


@pytest.mark.parametrize("price", [Decimal("1E+2"), Decimal("1.5E+3"), Decimal("0E-10")],
                         ids=["1E+2", "1.5E+3", "0E-10"])
def test_a_decimal_in_exponent_form_is_written_by_str_on_the_dict_road_only(price):
    schema = Schema({"price": Field(Decimal)})
    dict_out, object_out = serialize_many([{"price": price}, Record(price=price)], schema)
    assert dict_out == {"price": str(price)}
    # An object item takes serialize's own decimal road, which does not keep the exponent form.
    assert object_out == serialize(Record(price=price), schema) != dict_out


class Changed:
    """isoformat() and __str__ that answer as told."""

    def __init__(self, text):
        self.text = text

    def isoformat(self):
        return self.text

    def __str__(self):
        return self.text


@pytest.mark.parametrize("python_type, value, expected", [
    (datetime.datetime, Changed(42), 42),  # whatever isoformat() returns is stored
    (datetime.date, datetime.datetime(2024, 1, 15, 1, 2), "2024-01-15T01:02:00"),
    (datetime.time, Changed("t"), "t"),
    (Decimal, "12.5", "12.5"),  # a str passes through str()
    (uuid.UUID, 7, "7"),
    (bytes, bytearray(b"fo"), "Zm8="),
    (bytes, memoryview(b"foo"), "Zm9v"),
], ids=["isoformat-any-result", "datetime-in-date-field", "time-object", "decimal-str", "uuid-int",
        "bytearray", "memoryview"])
def test_conversions_take_what_python_gives(python_type, value, expected):
    assert serialize_many([{"x": value}], Schema({"x": Field(python_type)})) == [{"x": expected}]


def _oracle(value):
    """What Python itself writes for a conversion value."""
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(value).decode("ascii")
    return str(value)


def _random_values(rng):
    zones = [None, tz.utc, tz(td(hours=2)), tz(td(hours=-5, minutes=-30)), tz(td(hours=23, minutes=59)),
             tz(td(seconds=30)), tz(td(microseconds=1)), tz(td(0), "named")]
    for _ in range(300):
        yield datetime.datetime(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(24),
                                rng.randrange(60), rng.randrange(60), rng.choice([0, rng.randrange(10**6)]),
                                tzinfo=rng.choice(zones))
        yield datetime.date(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29))
        yield datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60),
                            rng.choice([0, rng.randrange(10**6)]), tzinfo=rng.choice(zones[:4]))
        yield uuid.UUID(int=rng.getrandbits(128))
        yield rng.randbytes(rng.randrange(8))
        yield Decimal(rng.randrange(-10**9, 10**9)).scaleb(rng.randrange(-12, 4))


FIELD_OF = [(datetime.datetime, datetime.datetime), (datetime.date, datetime.date), (datetime.time, datetime.time),
            (uuid.UUID, uuid.UUID), ((bytes, bytearray), bytes), (Decimal, Decimal)]
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_exact_values_are_written_as_python_writes_them(seed):
    """Exact values are written natively; subclasses take Python's own calls. Both must give
    exactly Python's text."""
    values = list(_random_values(random.Random(seed)))
    for value in values:
        python_type = next(field for kinds, field in FIELD_OF if isinstance(value, kinds))
        schema = Schema({"x": Field(python_type)})
        exact, general = serialize_many([{"x": value}, {"x": general_road(value)}], schema)
        assert exact["x"] == general["x"] == _oracle(value), repr(value)


def test_a_replaced_b64encode_is_followed(monkeypatch):
    monkeypatch.setattr(base64, "b64encode", lambda value: b"replaced")
    assert serialize_many([{"x": b"foo"}], Schema({"x": Field(bytes)})) == [{"x": "replaced"}]


_B64ENCODE = base64.b64encode
_UUID_STR = uuid.UUID.__str__


@pytest.mark.parametrize(("replace", "value", "expected"), [
    (lambda mp: mp.setattr(base64, "b64encode", functools.wraps(_B64ENCODE)(lambda s, altchars=None: b"PATCHED")),
     b"foo", "PATCHED"),
    (lambda mp: mp.setattr(_B64ENCODE, "__defaults__", (b"-_",)), b"\xfb\xff", "-_8="),
    (lambda mp: mp.setattr(_B64ENCODE, "__code__", (lambda s, altchars=None: b"CODE").__code__), bytearray(b"x"),
     "CODE"),
], ids=["functools-wraps-replacement", "changed-defaults", "changed-code"])
def test_a_b64encode_that_imitates_or_changes_the_original_is_followed(monkeypatch, replace, value, expected):
    schema = Schema({"x": Field(bytes)})
    replace(monkeypatch)
    assert serialize_many([{"x": value}], schema) == [{"x": expected}]
    monkeypatch.undo()
    assert serialize_many([{"x": value}], schema) == [{"x": base64.b64encode(value).decode("ascii")}]


def _wrapped_uuid_str(mp, text):
    mp.setattr(uuid.UUID, "__str__", functools.wraps(_UUID_STR)(lambda self: text))


def _changed_uuid_str(mp, text):
    mp.setattr(_UUID_STR, "__code__", (lambda self, text=None: text).__code__)
    mp.setattr(_UUID_STR, "__defaults__", (text,))


@pytest.mark.parametrize("replace", [_wrapped_uuid_str, _changed_uuid_str],
                         ids=["functools-wraps-replacement", "changed-code-and-defaults"])
def test_a_uuid_str_that_imitates_or_changes_the_original_is_followed(monkeypatch, replace):
    value = uuid.UUID(int=1)
    schema = Schema({"u": Field(uuid.UUID)})
    other = "00000000-0000-0000-0000-00000000000a"
    replace(monkeypatch, other)
    assert serialize_many([{"u": value}], schema) == [{"u": other}]
    assert serialize({"u": value}, schema) == {"u": other}
    monkeypatch.undo()
    replace(monkeypatch, "PATCHED")
    assert serialize_many([{"u": value}], schema) == [{"u": "PATCHED"}]
    assert validate_many([{"u": value}], schema)["errors"] == [
        {"field": "u", "message": "Invalid type: expected UUID.", "code": "invalid", "params": {}}]
    monkeypatch.undo()
    assert serialize_many([{"u": value}], schema) == [{"u": str(value)}]
    assert validate_many([{"u": value}], schema)["is_valid"] is True


# ---- object items, mixed lists, failures -----------------------------------------------------

def test_object_items_give_what_serialize_gives_in_list_order():
    schema = Schema({"b": Field(int), "a": Field(Decimal), "c": Field(str, nullable=True)})
    obj = Record(b=1, a=Decimal("0.000"))
    out = serialize_many([{"b": 2, "a": Decimal("3")}, obj, {"a": Decimal("4")}], schema)
    assert out == [{"b": 2, "a": "3"}, serialize(obj, schema), {"a": "4"}]
    assert list(out[1]) == ["a", "b", "c"]


@pytest.mark.parametrize("bad", [{"when": "not a datetime"}, Record(when="not a datetime")],
                         ids=["dict-item", "object-item"])
def test_the_first_failure_ends_the_call_with_no_partial_result(bad):
    schema = Schema({"when": Field(datetime.datetime)})
    good = {"when": datetime.datetime(2024, 1, 1)}
    err = raises_with(AttributeError, serialize_many, [good, bad, good], schema)
    assert "isoformat" in str(err)
    assert serialize_many([good], schema) == [{"when": "2024-01-01T00:00:00"}]


def test_an_exception_inside_a_value_conversion_ends_the_call_cleanly(leak_check):
    class Fails:
        def isoformat(self):
            raise ValueError("no iso")

    schema = Schema({"when": Field(datetime.date), "price": Field(Decimal)})
    data = [{"when": datetime.date(2024, 1, 1), "price": Decimal(1)}, {"when": Fails(), "price": Decimal(2)}]
    err = raises_with(ValueError, serialize_many, data, schema)
    assert str(err) == "no iso" and not hasattr(err, "__notes__")

    def call():
        try:
            serialize_many(data, schema)
        except ValueError:
            pass

    leak_check(call, rounds=30_000, warmup=3_000)


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit], ids=lambda e: e.__name__)
def test_interrupts_inside_a_conversion_propagate(exc):
    class Interrupts:
        def __str__(self):
            raise exc()

    raises_with(exc, serialize_many, [{"x": Interrupts()}], Schema({"x": Field(uuid.UUID)}))


@pytest.mark.parametrize("change, results", [
    (lambda data: data.clear(), 1),  # shrunk: the visit ends
    (lambda data: data.append({"x": Decimal(9)}), 3),  # grown: the new item is not visited
], ids=["shrunk", "grown"])
def test_a_list_changed_by_the_callers_code(change, results):
    class Changes:
        def __str__(self):
            change(data)
            return "changed"

    data = [{"x": Changes()}, {"x": Decimal(1)}, {"x": Decimal(2)}]
    out = serialize_many(data, Schema({"x": Field(Decimal)}))
    assert len(out) == results and out[0] == {"x": "changed"}


def test_an_item_emptied_by_the_callers_code_is_copied_before():
    class Empties:
        def isoformat(self):
            data[0].clear()
            data.clear()
            return "iso"

    data = [{"a": Empties(), "b": Decimal("1.5"), "c": [1]}]
    schema = Schema({"a": Field(datetime.date), "b": Field(Decimal), "c": Field(list)})
    assert serialize_many(data, schema) == [{"a": "iso", "b": "1.5", "c": [1]}]


def test_no_leak_on_success_paths(leak_check):
    schema = Schema({"p": Field(Decimal), "t": Field(datetime.datetime), "d": Field(datetime.date),
                     "h": Field(datetime.time), "u": Field(uuid.UUID), "y": Field(bytes), "s": Field(str)})
    values = {"p": Decimal("1.5"), "t": AWARE, "d": datetime.date(2024, 1, 1), "h": datetime.time(1, 2),
              "u": uuid.UUID(int=3), "y": b"abc", "s": "s"}
    data = [values, {k: general_road(v) if k != "s" else v for k, v in values.items()}, Record(**values)]
    leak_check(lambda: serialize_many(data, schema), rounds=30_000, warmup=3_000)
