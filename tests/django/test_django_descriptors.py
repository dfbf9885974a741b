"""Descriptor dicts: the writer's keys, order and value types, extract_model_fields reading the
model on every call, and the legacy reader as the legacy functions reach it."""

import pytest

import tevrin_django
from conftest import raises_with
from tevrin_django import ModelSchema, extract_model_fields
from testapp import models as m

BASE_KEYS = ["name", "type", "nullable", "has_default"]


@pytest.mark.parametrize(
    "model, field, keys",
    [
        (m.Everything, "title", BASE_KEYS + ["max_length"]),
        (m.Everything, "email", BASE_KEYS + ["max_length"]),
        (m.Everything, "slug", BASE_KEYS + ["max_length"]),
        (m.Everything, "price", BASE_KEYS + ["max_digits", "decimal_places"]),
        (m.Everything, "blob", BASE_KEYS),
        (m.Everything, "small_blob", BASE_KEYS + ["max_length"]),
        (m.Everything, "body", BASE_KEYS),
        (m.Everything, "count", BASE_KEYS),
        (m.Everything, "payload", BASE_KEYS),
        (m.Limits, "email_set", BASE_KEYS + ["max_length"]),
        (m.Limits, "text_with_length", BASE_KEYS),
        (m.Unlimited, "text", BASE_KEYS + ["max_length"]),
        (m.Unlimited, "amount", BASE_KEYS + ["max_digits", "decimal_places"]),
    ],
)
def test_keys_in_order(model, field, keys):
    (d,) = [d for d in extract_model_fields(model) if d["name"] == field]
    assert list(d) == keys
    assert type(d) is dict
    assert type(d["name"]) is str and type(d["type"]) is str
    assert d["nullable"] in (True, False) and type(d["nullable"]) is bool
    assert type(d["has_default"]) is bool


def test_every_kind_is_written_with_its_canonical_name():
    written = {d["type"] for d in extract_model_fields(m.InternalTypes)}
    assert written == {
        "CharField", "TextField", "IntegerField", "BigIntegerField", "FloatField", "DecimalField",
        "BooleanField", "DateField", "TimeField", "DateTimeField", "UUIDField", "JSONField",
        "BinaryField", "EmailField", "URLField", "SlugField",
    }


class CountingMeta:
    def __init__(self, fields):
        self.fields = fields
        self.calls = 0

    def get_fields(self):
        self.calls += 1
        return self.fields


def test_extract_reads_the_model_on_every_call_and_the_schema_once():
    meta = CountingMeta([m.Book._meta.get_field("title")])
    model = type("Counted", (), {"_meta": meta})
    first = extract_model_fields(model)
    second = extract_model_fields(model)
    assert second == first and second is not first
    assert meta.calls == 2
    schema = ModelSchema(model)
    assert meta.calls == 3
    meta.fields = [m.Author._meta.get_field("name")]
    assert extract_model_fields(model)[0]["name"] == "name"
    assert schema.field_names_list == ["title"] and schema.to_descriptor_list() == first
    assert len(schema) == 1 and meta.calls == 4


# ---- The legacy reader, through the legacy functions ----------------------------------------
# parse_descriptor_list has no entry point of its own: serialize_fields and validate_fields
# read their descriptor list through it before anything else, and raise its errors as they
# come. These tests run once those functions are registered.

needs_serialize_fields = pytest.mark.skipif(
    not hasattr(tevrin_django, "serialize_fields"), reason="serialize_fields is not registered yet")
needs_validate_fields = pytest.mark.skipif(
    not hasattr(tevrin_django, "validate_fields"), reason="validate_fields is not registered yet")


def desc(name="a", type_="TextField", nullable=True, has_default=False, **extra):
    return {"name": name, "type": type_, "nullable": nullable, "has_default": has_default, **extra}


class Unsubscriptable:
    pass


class OwnError(Exception):
    pass


class RaisingMapping:
    def __getitem__(self, key):
        raise OwnError(key)


@needs_serialize_fields
@pytest.mark.parametrize(
    "items, exc_type, message",
    [
        ([{"name": "a", "type": "CharField", "nullable": False}], KeyError, "'has_default'"),
        ([{"name": 1}], KeyError, "'type'"),  # every required key is fetched before any converts
        ([desc(nullable=1)], TypeError, "'int' object is not an instance of 'bool'"),
        ([desc(has_default=0)], TypeError, "'int' object is not an instance of 'bool'"),
        ([desc(nullable=None)], TypeError, "'None' is not an instance of 'bool'"),
        ([desc(name=None)], TypeError, "'None' is not an instance of 'str'"),
        ([desc(name=b"a")], TypeError, "'bytes' object is not an instance of 'str'"),
        ([desc(type_=1)], TypeError, "'int' object is not an instance of 'str'"),
        ([7], TypeError, "'int' object is not subscriptable"),
        ([Unsubscriptable()], TypeError, "'Unsubscriptable' object is not subscriptable"),
        ([RaisingMapping()], OwnError, "name"),
        ([desc(), desc(name=5), desc(nullable=1)], TypeError, "'int' object is not an instance of 'str'"),
    ],
    ids=["missing-has-default", "missing-type-before-name-converts", "nullable-int", "has-default-int",
         "nullable-none", "name-none", "name-bytes", "type-int", "int-item", "unsubscriptable-item",
         "own-getitem-error", "first-faulty-item"],
)
def test_reader_errors_pass_through_unchanged(items, exc_type, message):
    err = raises_with(exc_type, tevrin_django.serialize_fields, items, {})
    assert str(err) == message
    assert not hasattr(err, "__notes__")


@needs_serialize_fields
def test_reader_lone_surrogate_name():
    raises_with(UnicodeEncodeError, tevrin_django.serialize_fields, [desc(name="\ud800")], {})


@needs_serialize_fields
def test_reader_uses_the_items_own_item_access():
    class WithDefaults(dict):
        def __missing__(self, key):
            if key in ("nullable", "has_default"):
                return True
            raise KeyError(key)

    class OptionalKeysRaise(dict):
        def __getitem__(self, key):
            if key in ("max_length", "max_digits", "decimal_places"):
                raise OwnError(key)  # optional keys: discarded
            return super().__getitem__(key)

    items = [WithDefaults(name="a", type="TextField"), OptionalKeysRaise(desc(name="b", type_="CharField"))]
    assert tevrin_django.serialize_fields(items, {"a": "x", "b": "y"}) == {"a": "x", "b": "y"}


@needs_serialize_fields
def test_reader_reads_the_list_storage_up_to_its_starting_length():
    class Sneaky(list):
        def __iter__(self):
            raise AssertionError("__iter__ must not be used")

        def __getitem__(self, i):
            raise AssertionError("__getitem__ must not be used")

    assert tevrin_django.serialize_fields(Sneaky([desc(name="a")]), {"a": "x"}) == {"a": "x"}

    items = []

    class Shrinks(dict):
        def __getitem__(self, key):
            if key == "decimal_places":
                del items[1:]
            return super().__getitem__(key)

    class Grows(dict):
        def __getitem__(self, key):
            if key == "decimal_places" and len(items) < 5:
                items.append(desc(name="late"))
            return super().__getitem__(key)

    items[:] = [Shrinks(desc(name="a")), desc(name="b"), desc(name="c")]
    assert tevrin_django.serialize_fields(items, {}) == {"a": None}
    items[:] = [Grows(desc(name="a")), desc(name="b")]
    assert tevrin_django.serialize_fields(items, {}) == {"a": None, "b": None}


@needs_serialize_fields
def test_reader_ignores_extra_keys_and_empty_list():
    assert tevrin_django.serialize_fields([], {"a": 1}) == {}
    assert tevrin_django.serialize_fields([desc(extra=object(), max_length="x")], {"a": "v"}) == {"a": "v"}


@needs_serialize_fields
def test_unknown_type_reads_as_text():
    for type_ in ("SmallIntegerField", "charfield", "CharField ", "", "NullBooleanField"):
        with pytest.raises(TypeError, match="^type conversion error: expected str, got int$"):
            tevrin_django.serialize_fields([desc(type_=type_)], {"a": 5})


@needs_validate_fields
@pytest.mark.parametrize(
    "extra, length, errors",
    [
        ({}, 255, []),
        ({}, 256, ["max_length"]),
        ({"max_length": 5}, 6, ["max_length"]),
        ({"max_length": 0}, 1, ["max_length"]),
        ({"max_length": -1}, 256, ["max_length"]),  # unusable: the default 255
        ({"max_length": "10"}, 256, ["max_length"]),
        ({"max_length": 10.0}, 256, ["max_length"]),
        ({"max_length": 2**64}, 256, ["max_length"]),
        ({"max_length": True}, 2, ["max_length"]),
        ({"max_length": None}, 10_000, []),  # explicit None: no limit
    ],
)
def test_reader_char_limits(extra, length, errors):
    report = tevrin_django.validate_fields([desc(type_="CharField", nullable=False, **extra)], ["x" * length])
    assert [e["code"] for e in report["errors"]] == errors


@needs_serialize_fields
@pytest.mark.parametrize("key", ["max_length", "max_digits", "decimal_places"])
def test_reader_optional_key_interrupt_propagates(key):
    class Interrupting(dict):
        def __getitem__(self, k):
            if k == key:
                raise KeyboardInterrupt(k)
            return super().__getitem__(k)

    item = Interrupting(desc(type_="DecimalField"))
    assert str(raises_with(KeyboardInterrupt, tevrin_django.serialize_fields, [item], {})) == key
