"""Field: the constraint rules by type, their rejection texts, limit conversions and repr."""

import datetime
import decimal
import uuid

import pytest

from conftest import raises_with
from tevrin_core._native import Field

Decimal = decimal.Decimal
SUPPORTED = "Supported: str, int, float, bool, Decimal, datetime, date, time, UUID, list, dict, bytes"
PLAIN = [bool, datetime.date, datetime.time, uuid.UUID, list, dict, datetime.datetime]


@pytest.mark.parametrize(
    "python_type, kwargs, message",
    [
        (str, {"min_value": 1}, "Field(str) does not support min_value/max_value. Use max_length/min_length instead."),
        (str, {"max_value": 1, "max_digits": 2}, "Field(str) does not support min_value/max_value. Use max_length/min_length instead."),
        (str, {"decimal_places": 2}, "Field(str) does not support max_digits/decimal_places."),
        (int, {"max_length": 5}, "Field(int) does not support max_length/min_length. Use min_value/max_value instead."),
        (int, {"max_digits": 5}, "Field(int) does not support max_digits/decimal_places."),
        (float, {"min_length": 1}, "Field(float) does not support max_length/min_length. Use min_value/max_value instead."),
        (float, {"decimal_places": 2}, "Field(float) does not support max_digits/decimal_places."),
        (bytes, {"min_value": 1}, "Field(bytes) only supports max_length. Not min_value/max_value or max_digits."),
        (bytes, {"decimal_places": 1}, "Field(bytes) only supports max_length. Not min_value/max_value or max_digits."),
        (Decimal, {"max_length": 5, "min_value": 1}, "Field(Decimal) does not support max_length/min_length. Use max_digits/decimal_places instead."),
        (Decimal, {"max_value": 1}, "Field(Decimal) does not support min_value/max_value. Use max_digits/decimal_places instead."),
        (bytearray, {}, f"unsupported type: 'bytearray'. {SUPPORTED}"),
        (42, {}, f"unsupported type: ''. {SUPPORTED}"),
        ("str", {}, f"unsupported type: ''. {SUPPORTED}"),
        (type("STR", (), {}), {}, f"unsupported type: 'STR'. {SUPPORTED}"),
    ],
    ids=lambda v: v if isinstance(v, str) and len(v) < 12 else None,
)
def test_rejections(python_type, kwargs, message):
    err = raises_with(ValueError, Field, python_type, **kwargs)
    assert str(err) == "schema error: " + message
    assert not hasattr(err, "__notes__")


@pytest.mark.parametrize("python_type", PLAIN, ids=lambda t: t.__name__)
@pytest.mark.parametrize("kwargs", [{"max_length": 1}, {"min_value": 0}, {"decimal_places": 1}], ids=["L", "V", "D"])
def test_types_without_constraints(python_type, kwargs):
    name = python_type.__name__
    err = raises_with(ValueError, Field, python_type, **kwargs)
    assert str(err) == f"schema error: Field({name}) does not support constraints. Only nullable and default are valid."


@pytest.mark.parametrize(
    "python_type, kwargs",
    [
        (str, {"max_length": 100, "min_length": 1}),
        (str, {"max_length": 5, "min_length": 10}),  # no relation between limits is checked
        (int, {"min_value": 10, "max_value": 1}),
        (float, {"min_value": 1, "max_value": 2.5}),  # ints accepted for float limits
        (Decimal, {"max_digits": 2, "decimal_places": 5}),
        (bytes, {"max_length": 10, "min_length": 5}),  # the minimum is dropped
        (bool, {"max_length": None, "min_value": None, "decimal_places": None}),  # None is absent
        (str, {"max_length": 0}),
    ],
    ids=["str-lengths", "str-inverted", "int-inverted", "float-int-limits", "decimal", "bytes-min-dropped",
         "none-is-absent", "zero-limit"],
)
def test_accepted(python_type, kwargs):
    Field(python_type, **kwargs)


def test_any_object_named_like_a_type_is_accepted():
    class UUID:
        pass

    def int():  # noqa: A001 - a function named "int" counts as the int type
        pass

    assert repr(Field(UUID)) == "Field(UUID, nullable=false)"
    assert repr(Field(int)) == "Field(int, nullable=false)"


@pytest.mark.parametrize(
    "python_type, kwargs, exc_type, message",
    [
        (int, {"min_value": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
        (int, {"max_value": "3"}, TypeError, "'str' object cannot be interpreted as an integer"),
        (int, {"min_value": 2**63}, OverflowError, "Python int too large to convert to C long"),
        (float, {"max_value": "x"}, TypeError, "must be real number, not str"),
        (int, {"min_value": 1.5, "max_value": "x"}, TypeError, "'float' object cannot be interpreted as an integer"),
    ],
    ids=["int-float", "int-str", "int-overflow", "float-str", "min-before-max"],
)
def test_limit_conversion_errors_have_no_note(python_type, kwargs, exc_type, message):
    err = raises_with(exc_type, Field, python_type, **kwargs)
    assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_limit_rule_checked_before_limit_conversion():
    # An int field given a length limit is rejected even when its value limit would not convert.
    err = raises_with(ValueError, Field, int, max_length=1, min_value="x")
    assert "does not support max_length/min_length" in str(err)


@pytest.mark.parametrize(
    "field, text",
    [
        (Field(str, max_length=100, min_length=1), "Field(str, nullable=false)"),
        (Field(str, nullable=True), "Field(str, nullable=true)"),
        (Field(int, default=True), "Field(int, nullable=false)"),
        (Field(Decimal, max_digits=10, decimal_places=2), "Field(Decimal, nullable=false)"),
        (Field(datetime.datetime), "Field(datetime, nullable=false)"),
        (Field(uuid.UUID, nullable=True, default=True), "Field(UUID, nullable=true)"),
    ],
)
def test_repr(field, text):
    assert repr(field) == text


def test_name_lookup_errors_are_discarded():
    class Meta(type):
        @property
        def __name__(cls):
            raise RuntimeError("no name")

    class Nameless(metaclass=Meta):
        pass

    err = raises_with(ValueError, Field, Nameless)
    assert str(err) == f"schema error: unsupported type: ''. {SUPPORTED}"


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_an_interrupt_reading_the_name_propagates(error):
    class Meta(type):
        @property
        def __name__(cls):
            raise error("stop")

    class Nameless(metaclass=Meta):
        pass

    assert str(raises_with(error, Field, Nameless)) == "stop"


def test_non_str_name_gives_empty_name():
    class Odd:
        __name__ = 5

    err = raises_with(ValueError, Field, Odd())
    assert str(err) == f"schema error: unsupported type: ''. {SUPPORTED}"


def test_str_subclass_name_counts():
    class Name(str):
        pass

    class Odd:
        __name__ = Name("int")

    assert repr(Field(Odd())) == "Field(int, nullable=false)"


def test_construction_leaves_memory_flat(leak_check):
    def round_trip():
        Field(str, max_length=10)
        for bad in ({"min_value": 1}, {"nullable": None}, {"max_length": -1}):
            try:
                Field(str, **bad)
            except (ValueError, TypeError, OverflowError):
                pass
        try:
            Field(bytearray)
        except ValueError:
            pass
        try:
            Field()
        except TypeError:
            pass

    leak_check(round_trip, rounds=50_000, warmup=5_000)
