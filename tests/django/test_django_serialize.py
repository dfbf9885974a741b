"""The serialize functions on instances saved and loaded back from sqlite and PostgreSQL (so the
values are what Django really hands over: quantized Decimals, aware UTC datetimes, jsonb with
its own key order), on unsaved and deferred instances and on values_list() rows; each function's
missing and None rules; the list arguments; and the rows that cannot be read by position."""

import collections
import datetime
import decimal
import math
import uuid

import pytest

import tevrin_django
from conftest import raises_with
from tevrin_django import ModelSchema, serialize_batch, serialize_fields, serialize_instance, serialize_values_list
from testapp import models as m

D = decimal.Decimal
UTC = datetime.timezone.utc
TOKEN = uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")

LEDGER = ModelSchema(m.Ledger)


def ledger_values(**changes):
    values = dict(
        name="Ada", note="first entry", count=3, total=2**40, ratio=0.25, balance=D("0"), active=True,
        day=datetime.date(2024, 1, 15), at=datetime.time(10, 30, 0, 250000),
        stamp=datetime.datetime(2024, 1, 15, 10, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
        token=TOKEN, data={"b": [1, 2], "a": {"y": None, "x": "é"}}, blob=b"\x00\xffhi",
        email="ada@example.org", site="https://example.org/", slug="ada",
    )
    values.update(changes)
    return values


# The dict of ledger_values() as the database hands them back, keys in sorted order.
LEDGER_DICT = {
    "active": True, "at": "10:30:00.250", "balance": "0.00000000", "blob": "AP9oaQ==", "count": 3,
    "data": {"a": {"x": "é", "y": None}, "b": [1, 2]}, "day": "2024-01-15", "email": "ada@example.org",
    "name": "Ada", "note": "first entry", "ratio": 0.25, "site": "https://example.org/", "slug": "ada",
    "stamp": "2024-01-15T08:30:00+00:00", "token": "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "total": 2**40,
}


def test_saved_instance(database):
    loaded = database.saved(m.Ledger, **ledger_values())
    # What the integration is given: the stored scale in exponent form, an aware UTC datetime.
    assert repr(loaded.balance) == "Decimal('0E-8')"
    assert loaded.stamp.utcoffset() == datetime.timedelta(0)
    out = serialize_instance(loaded, LEDGER)
    assert out == LEDGER_DICT
    assert list(out) == sorted(out) and list(out["data"]) == ["a", "b"]


@pytest.mark.parametrize(
    "balance, stored, written",
    [
        (D("0"), "0E-8", "0.00000000"),
        (D("0.0000001"), "1.0E-7", "0.00000010"),
        (D("-0.00000001"), "-1E-8", "-0.00000001"),
        (D("12345.6789"), "12345.67890000", "12345.67890000"),
    ],
    ids=["zero", "small", "negative-smallest", "padded"],
)
def test_stored_decimals_in_exponent_form(database, balance, stored, written):
    loaded = database.saved(m.Ledger, **ledger_values(balance=balance))
    assert str(loaded.balance) == stored
    assert serialize_instance(loaded, LEDGER)["balance"] == written
    assert tevrin_django.validate_instance(loaded, LEDGER)["is_valid"] is True


def test_batch_values_list_and_single_agree(database):
    for i in range(5):
        database.saved(m.Ledger, **ledger_values(name=f"n{i}", count=i, ratio=None if i % 2 else i / 3,
                                                 data=[i, {"k": i}] if i % 2 else None, blob=None))
    query = database.objects(m.Ledger).order_by("pk")
    instances = list(query)
    batch = serialize_batch(instances, LEDGER)
    assert batch == [serialize_instance(obj, LEDGER) for obj in instances]
    assert [row["count"] for row in batch] == [0, 1, 2, 3, 4]
    assert batch[1]["ratio"] is None and batch[1]["data"] == [1, {"k": 1}] and batch[0]["blob"] is None
    names = LEDGER.field_names_list
    assert serialize_values_list(list(query.values_list(*names)), LEDGER) == batch
    assert serialize_values_list(list(query.values_list(*names, named=True)), LEDGER) == batch


def test_unsaved_instance_keeps_the_values_as_assigned():
    out = serialize_instance(m.Ledger(**ledger_values(balance=D("1.5"))), LEDGER)
    assert out["balance"] == "1.5" and out["stamp"] == "2024-01-15T08:30:00+00:00"
    assert out == {**LEDGER_DICT, "balance": "1.5"}


def test_deferred_fields_load_while_reading(database):
    saved = database.saved(m.Ledger, **ledger_values())
    deferred = database.objects(m.Ledger).only("name").get(pk=saved.pk)
    assert deferred.get_deferred_fields()
    assert serialize_instance(deferred, LEDGER) == LEDGER_DICT


def test_a_deferred_field_that_cannot_load_counts_as_missing(database):
    saved = database.saved(m.Ledger, **ledger_values())
    loaded_fields = database.objects(m.Ledger).only("name", "count", "balance", "stamp").get(pk=saved.pk)
    only_name = database.objects(m.Ledger).only("name").get(pk=saved.pk)
    database.objects(m.Ledger).filter(pk=saved.pk).delete()
    # Loading a deferred field now raises Ledger.DoesNotExist: its value is missing.
    out = serialize_instance(loaded_fields, LEDGER)
    assert out["name"] == "Ada" and out["balance"] == "0.00000000"
    assert out["note"] is None and out["ratio"] is None and out["data"] is None
    assert tevrin_django.validate_instance(loaded_fields, LEDGER)["is_valid"] is True
    err = raises_with(ValueError, serialize_instance, only_name, LEDGER)
    assert str(err) == "field 'count' is required but received null"
    report = tevrin_django.validate_instance(only_name, LEDGER)
    assert [(e["field"], e["code"]) for e in report["errors"]] == [("count", "required"), ("balance", "required"),
                                                                    ("stamp", "required")]


def test_unlimited_varchar_on_postgresql(postgresql_alias):
    from django.db import transaction

    with transaction.atomic(using=postgresql_alias):
        obj = m.UnlimitedChar(text="x" * 10_000, label="abc")
        obj.save(using=postgresql_alias)
        loaded = m.UnlimitedChar.objects.using(postgresql_alias).get(pk=obj.pk)
        schema = ModelSchema(m.UnlimitedChar)
        assert serialize_instance(loaded, schema) == {"label": "abc", "text": "x" * 10_000}
        report = tevrin_django.validate_instance(loaded, schema)
        assert report["is_valid"] is True
        loaded.label = "abcd"
        assert [e["code"] for e in tevrin_django.validate_instance(loaded, schema)["errors"]] == ["max_length"]
        transaction.set_rollback(True, using=postgresql_alias)


def test_binary_handed_over_as_memoryview():
    # Some drivers hand a BinaryField over as a memoryview of the stored bytes.
    obj = m.Ledger(**ledger_values(blob=memoryview(b"\x00\xffhi")))
    assert serialize_instance(obj, LEDGER)["blob"] == "AP9oaQ=="
    row = [getattr(obj, n) for n in LEDGER.field_names_list]
    assert serialize_values_list([row], LEDGER)[0]["blob"] == "AP9oaQ=="


def test_keys_sorted_not_declared():
    assert list(serialize_instance(m.Pair(b=1, a="x"), ModelSchema(m.Pair))) == ["a", "b"]


def test_schema_without_fields_gives_empty_dicts():
    schema = ModelSchema(m.Link)
    assert serialize_instance(object(), schema) == {}
    assert serialize_batch([object(), 1], schema) == [{}, {}]
    assert serialize_values_list([(), []], schema) == [{}, {}]


def test_serialize_checks_no_limits():
    obj = m.Ledger(**ledger_values(name="n" * 500, count=2**40))
    out = serialize_instance(obj, LEDGER)
    assert out["name"] == "n" * 500 and out["count"] == 2**40


# ---- Missing values and None ------------------------------------------------------------------

PAIR = ModelSchema(m.Pair)  # b: required IntegerField, a: required CharField


class Bare:
    """An object with only the attributes given."""

    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def test_required_none_per_function():
    assert serialize_instance(Bare(a="x", b=None), PAIR) == {"a": "x", "b": None}
    assert serialize_batch([Bare(a="x", b=None)], PAIR) == [{"a": "x", "b": None}]
    assert serialize_fields(PAIR.to_descriptor_list(), {"a": "x", "b": None}) == {"a": "x", "b": None}
    err = raises_with(ValueError, serialize_values_list, [(None, "x")], PAIR)
    assert str(err) == "field 'b' is required but received null"


@pytest.mark.parametrize(
    "call, field",
    [
        (lambda: serialize_instance(Bare(a="x"), PAIR), "b"),
        (lambda: serialize_batch([Bare(a="x", b=1), Bare(a="x")], PAIR), "b"),
        (lambda: serialize_values_list([(1,)], PAIR), "a"),
        (lambda: serialize_fields(PAIR.to_descriptor_list(), {"a": "x"}), "b"),
    ],
    ids=["instance", "batch", "row-too-short", "fields"],
)
def test_required_missing_raises_in_every_function(call, field):
    err = raises_with(ValueError, call)
    assert str(err) == f"field '{field}' is required but received null"


def test_missing_nullable_or_defaulted_fields_are_none():
    schema = ModelSchema(m.Ledger)
    only_required = Bare(name="n", count=1, balance=D("1"), stamp=datetime.datetime(2024, 1, 1, tzinfo=UTC))
    out = serialize_instance(only_required, schema)
    assert out["count"] == 1 and out["note"] is None and out["ratio"] is None and out["token"] is None
    row = [getattr(only_required, n, None) for n in schema.field_names_list]
    assert serialize_values_list([row], schema) == [out]


class Prop:
    def __init__(self, error):
        self.error = error

    def __get__(self, obj, owner=None):
        raise self.error


class Host:
    a = "x"


def test_a_raising_property_counts_as_missing():
    host = type("Raising", (Host,), {"b": Prop(RuntimeError("boom"))})()
    err = raises_with(ValueError, serialize_instance, host, PAIR)
    assert str(err) == "field 'b' is required but received null" and err.__context__ is None
    nullable = {"name": "b", "type": "IntegerField", "nullable": True, "has_default": False}
    report = tevrin_django.validate_instance(host, PAIR)
    assert [(e["field"], e["code"]) for e in report["errors"]] == [("b", "required")]
    assert serialize_fields([nullable], {}) == {"b": None}


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_an_interrupt_from_a_read_propagates_unchanged(error):
    host = type("Interrupting", (Host,), {"b": Prop(error("stop"))})()
    for call in (lambda: serialize_instance(host, PAIR), lambda: serialize_batch([host], PAIR),
                 lambda: tevrin_django.validate_instance(host, PAIR)):
        err = raises_with(error, call)
        assert str(err) == "stop"

    class Row(tuple):
        def __getitem__(self, i):
            raise error("row")

    assert str(raises_with(error, serialize_values_list, [Row()], PAIR)) == "row"


def test_batch_error_in_the_middle_returns_nothing(database):
    for i in range(5):
        database.saved(m.Ledger, **ledger_values(count=i))
    items = list(database.objects(m.Ledger).order_by("pk"))
    items[2].ratio = math.nan
    err = raises_with(ValueError, serialize_batch, items, LEDGER)
    assert str(err) == ("serialization error on field '<batch>': serialization error on field 'ratio': "
                        "float value NaN is not representable in JSON (NaN/Infinity)")
    items[2].ratio = 1.0
    items[3].count = "3"
    assert str(raises_with(TypeError, serialize_batch, items, LEDGER)) == "type conversion error: expected int, got str"


def test_a_conversion_error_comes_before_a_non_finite_float():
    obj = m.Ledger(**ledger_values(ratio=math.inf, slug=5))
    assert str(raises_with(TypeError, serialize_instance, obj, LEDGER)) == "type conversion error: expected str, got int"


# ---- List, dict and schema arguments ----------------------------------------------------------


@pytest.mark.parametrize(
    "call, param, message",
    [
        (lambda: serialize_batch(m.Ledger.objects.all(), LEDGER), "instances",
         "'QuerySet' object is not an instance of 'list'"),
        (lambda: serialize_batch((x for x in []), LEDGER), "instances", "'generator' object is not an instance of 'list'"),
        (lambda: serialize_values_list(((1, "a"),), PAIR), "rows", "'tuple' object is not an instance of 'list'"),
        (lambda: serialize_batch(None, None), "instances", "'None' is not an instance of 'list'"),
        (lambda: serialize_batch([], object()), "schema", "'object' object is not an instance of 'ModelSchema'"),
        (lambda: serialize_instance(object(), None), "schema", "'None' is not an instance of 'ModelSchema'"),
        (lambda: serialize_fields([], []), "values", "'list' object is not an instance of 'dict'"),
        (lambda: serialize_fields((), []), "field_descriptors", "'tuple' object is not an instance of 'list'"),
    ],
    ids=["queryset", "generator", "tuple-rows", "none-first", "bad-schema", "none-schema", "fields-list-values",
         "fields-checked-first"],
)
def test_argument_checks(call, param, message):
    err = raises_with(TypeError, call)
    assert str(err) == message
    assert err.__notes__ == [f"while processing '{param}'"]


def test_empty_lists():
    assert serialize_batch([], LEDGER) == [] and serialize_values_list([], LEDGER) == []


def test_list_subclass_is_read_from_its_own_storage():
    class Odd(list):
        def __getitem__(self, i):
            raise AssertionError("not used")

        def __iter__(self):
            raise AssertionError("not used")

    assert serialize_batch(Odd([Bare(a="x", b=1)]), PAIR) == [{"a": "x", "b": 1}]
    assert serialize_values_list(Odd([(1, "x")]), PAIR) == [{"a": "x", "b": 1}]


def test_list_that_shrinks_while_its_items_are_read():
    items = []

    class Shrinking:
        a = "x"

        @property
        def b(self):
            # Drops every other reference to this item and the rest of the list.
            del items[:]
            return 7

    items.extend([Shrinking(), Shrinking(), Shrinking()])
    assert serialize_batch(items, PAIR) == [{"a": "x", "b": 7}]


def test_list_that_grows_is_read_to_its_starting_length():
    items = []

    class Growing:
        a = "x"

        @property
        def b(self):
            items.append(Growing())
            return len(items)

    items.append(Growing())
    assert serialize_batch(items, PAIR) == [{"a": "x", "b": 2}]


# ---- Rows -------------------------------------------------------------------------------------


def test_rows_longer_than_the_schema_and_unsubscriptable_rows():
    assert serialize_values_list([(1, "x", "ignored")], PAIR) == [{"a": "x", "b": 1}]
    err = raises_with(ValueError, serialize_values_list, [object()], PAIR)
    assert str(err) == "field 'b' is required but received null"


@collections.abc.Mapping.register
class Registered:
    """A mapping by registration only: it inherits nothing from Mapping."""

    def __getitem__(self, i):
        return (1, "x")[i]


@pytest.mark.parametrize(
    "row, type_name",
    [
        ("ab", "str"),
        (b"\x01x", "bytes"),
        (bytearray(b"\x01x"), "bytearray"),
        ({"b": 1, "a": "x"}, "dict"),
        (collections.OrderedDict(b=1, a="x"), "OrderedDict"),
        (type("Mapped", (collections.abc.Mapping,), {
            "__getitem__": lambda self, k: {0: 1, 1: "x"}[k], "__len__": lambda self: 2,
            "__iter__": lambda self: iter((0, 1))})(), "Mapped"),
        (Registered(), "Registered"),
    ],
    ids=["str", "bytes", "bytearray", "dict", "ordered-dict", "mapping", "registered-mapping"],
)
def test_rows_read_wrongly_by_position_are_refused(row, type_name):
    err = raises_with(TypeError, serialize_values_list, [(1, "x"), row], PAIR)
    assert str(err) == f"row 1 of 'rows' is a '{type_name}' object, not a sequence of field values in schema order"


class ClassRaising:
    @property
    def __class__(self):
        raise RuntimeError("cls")

    def __getitem__(self, i):
        raise IndexError


class PosingAsDict(tuple):
    @property
    def __class__(self):
        return dict


@pytest.mark.parametrize(
    "row, expected",
    [(ClassRaising(), "field 'b' is required but received null"), (PosingAsDict((1, "x")), [{"a": "x", "b": 1}])],
    ids=["class-raises", "tuple-posing-as-dict"],
)
def test_a_row_is_judged_by_its_type_alone(row, expected):
    # No code of the row's runs to decide whether it is refused: the row's own __class__ is
    # neither asked nor believed, and the row is read as any other.
    if isinstance(expected, str):
        assert str(raises_with(ValueError, serialize_values_list, [row], PAIR)) == expected
    else:
        assert serialize_values_list([row], PAIR) == expected


def test_flat_and_values_rows_from_a_real_query(database):
    database.saved(m.Pair, b=1, a="x")
    flat = list(database.objects(m.Pair).values_list("a", flat=True))
    assert "not a sequence of field values" in str(raises_with(TypeError, serialize_values_list, flat, PAIR))
    dicts = list(database.objects(m.Pair).values())
    assert "'dict' object" in str(raises_with(TypeError, serialize_values_list, dicts, PAIR))
    rows = list(database.objects(m.Pair).values_list(*PAIR.field_names_list))
    assert serialize_values_list(rows, PAIR) == [{"a": "x", "b": 1}]


# ---- The legacy serialize_fields --------------------------------------------------------------


def test_serialize_fields_with_hand_written_descriptors():
    descriptors = [
        {"name": "price", "type": "DecimalField", "nullable": False, "has_default": False, "max_digits": 5},
        {"name": "when", "type": "DateTimeField", "nullable": True, "has_default": False},
        {"name": "price", "type": "IntegerField", "nullable": False, "has_default": False},
        {"name": "label", "type": "NotAType", "nullable": False, "has_default": True},
    ]
    out = serialize_fields(descriptors, {"price": 12, "label": "x", "extra": object()})
    assert out == {"label": "x", "price": 12, "when": None}


def test_serialize_fields_reads_the_dicts_own_storage():
    class Defaulting(dict):
        def __missing__(self, key):
            return 1

        def __getitem__(self, key):
            raise AssertionError("not used")

    err = raises_with(ValueError, serialize_fields, PAIR.to_descriptor_list(), Defaulting(a="x"))
    assert str(err) == "field 'b' is required but received null"


def test_serialize_fields_lookup_error_passes_through():
    class Key(str):
        def __hash__(self):
            return hash("b")

        def __eq__(self, other):
            raise LookupError("compare")

    err = raises_with(LookupError, serialize_fields, PAIR.to_descriptor_list(), {Key("k"): 1})
    assert str(err) == "compare"


def test_one_schema_used_by_several_threads_at_once():
    import threading

    items = [m.Ledger(**ledger_values(count=i, name=f"n{i}")) for i in range(200)]
    expected = serialize_batch(items, LEDGER)
    results, barrier = [], threading.Barrier(6)

    def work():
        barrier.wait()
        results.append([serialize_batch(items, LEDGER) == expected for _ in range(20)])
        results.append([tevrin_django.validate_instance(obj, LEDGER)["is_valid"] for obj in items[:50]])

    threads = [threading.Thread(target=work) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 12 and all(all(r) for r in results)
