"""Schema: reading the declaration dict, its errors, and the read-only views."""

import decimal
import datetime

import pytest

from conftest import raises_with
from tevrin_core._native import Field, Schema


def test_basic_schema():
    s = Schema({"name": Field(str, max_length=100), "age": Field(int)})
    assert len(s) == 2
    assert repr(s) == "Schema(2 fields)"
    assert s.field_names_list == ["name", "age"]


@pytest.mark.parametrize("count", [0, 1, 3])
def test_repr_and_len_by_count(count):
    s = Schema({f"f{i}": Field(int) for i in range(count)})
    assert len(s) == count
    assert repr(s) == f"Schema({count} fields)"
    assert bool(s) is (count > 0)


def test_declaration_order_is_kept():
    assert Schema({"b": Field(int), "a": Field(str)}).field_names_list == ["b", "a"]


def test_field_names_list_is_a_fresh_property():
    s = Schema({"a": Field(int)})
    first = s.field_names_list
    first.append("x")
    assert s.field_names_list == ["a"]
    assert s.field_names_list is not s.field_names_list
    with pytest.raises(TypeError):
        s.field_names_list()
    with pytest.raises(AttributeError):
        s.field_names_list = []
    with pytest.raises(AttributeError):
        del s.field_names_list
    assert Schema.field_names_list.__doc__ == "Returns the list of field names in declaration order."


@pytest.mark.parametrize(
    "fields, message",
    [
        ({"a": int}, "'type' object is not an instance of 'Field'"),
        ({1: Field(int)}, "'int' object is not an instance of 'str'"),
        ({1: int}, "'int' object is not an instance of 'str'"),  # the key is checked first
        ({"a": Field(int), "b": None}, "'None' is not an instance of 'Field'"),
    ],
    ids=["bad-value", "bad-key", "both-bad", "later-entry"],
)
def test_entry_errors_have_no_note(fields, message):
    err = raises_with(TypeError, Schema, fields)
    assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_lone_surrogate_key():
    raises_with(UnicodeEncodeError, Schema, {"\ud800": Field(int)})


def test_dict_subclass_read_from_storage():
    class Sneaky(dict):
        def keys(self):
            raise AssertionError("keys() must not be called")

        def items(self):
            raise AssertionError("items() must not be called")

        def __iter__(self):
            raise AssertionError("__iter__ must not be called")

    s = Schema(Sneaky(x=Field(int), y=Field(str)))
    assert s.field_names_list == ["x", "y"]


def test_str_subclass_keys_with_equal_text_give_two_fields():
    class K(str):
        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    s = Schema({K("a"): Field(int), K("a"): Field(str)})
    assert s.field_names_list == ["a", "a"]


def test_schema_is_independent_of_its_declaration():
    fields = {"a": Field(int)}
    s = Schema(fields)
    fields["b"] = Field(str)
    del fields
    assert s.field_names_list == ["a"]


def test_field_reusable_across_schemas():
    f = Field(decimal.Decimal, max_digits=5)
    s1 = Schema({"a": f})
    s2 = Schema({"b": f, "c": f})
    assert len(s1) == 1 and len(s2) == 2


def test_schema_shared_between_threads():
    import threading

    s = Schema({f"f{i}": Field(datetime.date) for i in range(50)})
    errors = []

    def reader():
        try:
            for _ in range(2000):
                assert len(s) == 50
                assert s.field_names_list[-1] == "f49"
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_construction_and_failures_leave_memory_flat(leak_check):
    good = {"a": Field(str), "b": Field(int), "c": Field(decimal.Decimal)}
    bad_value = {"a": Field(str), "b": int}
    bad_key = {"a": Field(str), 2: Field(int)}

    def round_trip():
        s = Schema(good)
        s.field_names_list
        repr(s)
        for bad in (bad_value, bad_key, [1], None):
            try:
                Schema(bad)
            except TypeError:
                pass

    leak_check(round_trip, rounds=50_000, warmup=5_000)
