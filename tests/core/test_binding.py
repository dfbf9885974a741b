"""Argument binding, downcast errors, the conversion note and the scalar conversions,
exercised through the entry points that use them."""

import pytest

from conftest import raises_with
from tevrin_core._native import Field, Schema


@pytest.mark.parametrize(
    "call, exc_type, message",
    [
        (lambda: Field(), TypeError, "Field.__new__() missing 1 required positional argument: 'python_type'"),
        (lambda: Field(str, int), TypeError, "Field.__new__() takes 1 positional arguments but 2 were given"),
        (lambda: Field(str, int, 1), TypeError, "Field.__new__() takes 1 positional arguments but 3 were given"),
        (lambda: Field(str, colour=1), TypeError, "Field.__new__() got an unexpected keyword argument 'colour'"),
        (lambda: Field(str, python_type=int), TypeError, "Field.__new__() got multiple values for argument 'python_type'"),
        (lambda: Field(max_length=3), TypeError, "Field.__new__() missing 1 required positional argument: 'python_type'"),
        (lambda: Schema(), TypeError, "Schema.__new__() missing 1 required positional argument: 'fields'"),
        (lambda: Schema({}, {}), TypeError, "Schema.__new__() takes 1 positional arguments but 2 were given"),
        (lambda: Schema(field={}), TypeError, "Schema.__new__() got an unexpected keyword argument 'field'"),
        (lambda: Field(colour=1), TypeError, "Field.__new__() got an unexpected keyword argument 'colour'"),
        (lambda: Field(str, **{"\udc80x": 1}), TypeError, "Field.__new__() got an unexpected keyword argument '\ufffdx'"),
    ],
    ids=["missing", "two-positional", "three-positional", "unknown-keyword", "multiple-values",
         "keyword-without-positional", "schema-missing", "schema-extra", "schema-unknown-keyword",
         "unknown-keyword-before-missing", "keyword-with-lone-surrogate"],
)
def test_binding_errors(call, exc_type, message):
    err = raises_with(exc_type, call)
    assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_keyword_binding_of_positional_parameter():
    assert repr(Field(python_type=int)) == "Field(int, nullable=false)"
    assert len(Schema(fields={"a": Field(int)})) == 1


def test_unexpected_keyword_checked_in_given_order():
    # The first bad keyword (in call order) is the one reported.
    err = raises_with(TypeError, Field, str, zeta=1, alpha=2)
    assert str(err) == "Field.__new__() got an unexpected keyword argument 'zeta'"


@pytest.mark.parametrize(
    "value, message",
    [
        (None, "'None' is not an instance of 'dict'"),
        ([("a", 1)], "'list' object is not an instance of 'dict'"),
        ((), "'tuple' object is not an instance of 'dict'"),
        (type("Odd", (), {})(), "'Odd' object is not an instance of 'dict'"),
    ],
    ids=["none", "list", "tuple", "user-class"],
)
def test_downcast_error_with_note(value, message):
    err = raises_with(TypeError, Schema, value)
    assert str(err) == message
    assert err.__notes__ == ["while processing 'fields'"]


def test_downcast_uses_qualified_name():
    class Outer:
        class Inner:
            pass

    err = raises_with(TypeError, Schema, Outer.Inner())
    assert str(err) == "'test_downcast_uses_qualified_name.<locals>.Outer.Inner' object is not an instance of 'dict'"


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


def _numpy_bool_type(with_bool):
    """A class with numpy's bool scalar name and module, standing in for numpy.bool_."""
    ns = {"__bool__": (lambda self: True)} if with_bool else {}
    t = type("bool", (), ns)
    t.__module__ = "numpy"
    return t


@pytest.mark.parametrize(
    "kwargs, exc_type, match",
    [
        # unsigned 64-bit: max_length / min_length
        ({"max_length": -1}, OverflowError, "can't convert negative int to unsigned"),
        ({"max_length": 2**64}, OverflowError, "int too big to convert"),
        ({"max_length": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
        ({"min_length": "3"}, TypeError, "'str' object cannot be interpreted as an integer"),
        # boolean: nullable / default
        ({"nullable": None}, TypeError, "'None' is not an instance of 'bool'"),
        ({"nullable": 1}, TypeError, "'int' object is not an instance of 'bool'"),
        ({"default": 0}, TypeError, "'int' object is not an instance of 'bool'"),
        ({"default": "yes"}, TypeError, "'str' object is not an instance of 'bool'"),
    ],
    ids=["u64-negative", "u64-too-big", "u64-float", "u64-str", "bool-none", "bool-int1", "bool-int0", "bool-str"],
)
def test_keyword_conversion_errors_carry_note(kwargs, exc_type, match):
    (param,) = kwargs
    err = raises_with(exc_type, Field, str, **kwargs)
    assert match in str(err)
    assert err.__notes__ == [f"while processing '{param}'"]


@pytest.mark.parametrize(
    "value, exc_type, match",
    [
        (-1, OverflowError, "out of range integral type conversion attempted"),
        (2**32, OverflowError, "out of range integral type conversion attempted"),
        (2**63, OverflowError, "Python int too large to convert to C long"),
        (2.0, TypeError, "'float' object cannot be interpreted as an integer"),
    ],
    ids=["negative", "above-u32", "above-i64", "float"],
)
def test_u32_conversion_errors(value, exc_type, match):
    err = raises_with(exc_type, Field, __import__("decimal").Decimal, max_digits=value)
    assert str(err) == match
    assert err.__notes__ == ["while processing 'max_digits'"]


@pytest.mark.parametrize("value", [0, 4294967295, True, Index(7)], ids=["zero", "u32-max", "bool", "index"])
def test_u32_conversion_accepts(value):
    from decimal import Decimal

    Field(Decimal, decimal_places=value)


@pytest.mark.parametrize("value", [0, 2**64 - 1, Index(5), True], ids=["zero", "u64-max", "index", "bool"])
def test_u64_conversion_accepts(value):
    Field(str, max_length=value)


def test_numpy_bool_through_its_bool_slot():
    t = _numpy_bool_type(with_bool=True)
    assert repr(Field(str, nullable=t())) == "Field(str, nullable=true)"


def test_numpy_bool_without_bool_slot():
    t = _numpy_bool_type(with_bool=False)
    err = raises_with(TypeError, Field, str, nullable=t())
    assert str(err) == "object of type 'bool' does not define a '__bool__' conversion"
    assert err.__notes__ == ["while processing 'nullable'"]


def test_conversions_stop_at_first_failing_keyword():
    # max_length is converted before nullable, whatever the call order.
    err = raises_with(TypeError, Field, str, nullable=None, max_length="x")
    assert err.__notes__ == ["while processing 'max_length'"]


def test_note_is_not_part_of_str():
    err = raises_with(TypeError, Schema, ())
    assert "processing" not in str(err)
