"""The validate functions: instances saved and loaded back from sqlite and PostgreSQL, the
limits the bridge derives from each kind, JSON fields holding any JSON value, missing values,
the legacy validate_fields with its list arguments, and a 130-field model checked on the
worker pool with the same result as checking field by field."""

import datetime
import decimal
import math
import random

import pytest

from conftest import raises_with
from tevrin_django import ModelSchema, validate_fields, validate_instance
from testapp import models as m
from test_django_serialize import LEDGER, ledger_values

D = decimal.Decimal


def desc(type_, name="v", nullable=False, has_default=False, **limits):
    return {"name": name, "type": type_, "nullable": nullable, "has_default": has_default, **limits}


def errors_of(report):
    return [(e["field"], e["code"], e["message"], e["params"]) for e in report["errors"]]


def test_saved_instance_with_errors_in_field_order(database):
    clean = database.saved(m.Ledger, **ledger_values())
    assert validate_instance(clean, LEDGER) == {"valid_count": 16, "error_count": 0, "is_valid": True, "errors": []}
    # Values past the limits, on an instance the database handed over.
    loaded = database.saved(m.Ledger, **ledger_values())
    loaded.balance = D("1234567890123456789")
    loaded.name = "n" * 41
    loaded.count = 2**31
    loaded.slug = "s" * 51
    report = validate_instance(loaded, LEDGER)
    assert errors_of(report) == [
        ("name", "max_length", "Ensure this value has at most 40 characters (it has 41).",
         {"max_length": "40", "length": "41"}),
        ("count", "max_value", "Ensure this value is less than or equal to 2147483647.", {"max_value": "2147483647"}),
        ("balance", "max_digits", "Ensure that there are no more than 18 digits in total.", {"max_digits": "18"}),
        ("slug", "max_length", "Ensure this value has at most 50 characters (it has 51).",
         {"max_length": "50", "length": "51"}),
    ]
    assert (report["valid_count"], report["error_count"], report["is_valid"]) == (12, 4, False)
    assert list(report) == ["valid_count", "error_count", "is_valid", "errors"]


@pytest.mark.parametrize("data", [[1, 2], "text", 5, 1.5, True, {"a": [1]}],
                         ids=["list", "str", "int", "float", "bool", "object"])
def test_json_field_holds_any_json_value(database, data):
    loaded = database.saved(m.Ledger, **ledger_values(data=data))
    assert validate_instance(loaded, LEDGER)["is_valid"] is True
    assert validate_fields([desc("JSONField")], [data])["is_valid"] is True


def test_json_field_required_rule_still_applies():
    report = validate_fields([desc("JSONField"), desc("JSONField", name="n", nullable=True)], [None, None])
    assert errors_of(report) == [("v", "required", "This field is required.", {})]
    assert report["valid_count"] == 1


@pytest.mark.parametrize(
    "type_, value, limits, expected",
    [
        ("IntegerField", 2147483648, {}, [("max_value", "Ensure this value is less than or equal to 2147483647.",
                                          {"max_value": "2147483647"})]),
        ("IntegerField", -2147483649, {}, [("min_value", "Ensure this value is greater than or equal to -2147483648.",
                                           {"min_value": "-2147483648"})]),
        ("IntegerField", -5, {}, []),
        ("BigIntegerField", 2**63 - 1, {}, []),
        ("CharField", "abcdef", {"max_length": 5}, [("max_length", "Ensure this value has at most 5 characters (it has 6).",
                                                     {"max_length": "5", "length": "6"})]),
        ("TextField", "x" * 100_000, {}, []),
        ("BinaryField", b"x" * 100_000, {}, []),
        ("BinaryField", b"xyz", {"max_length": 2},
         [("max_length", "Ensure this value has at most 2 bytes (it has 3).", {"max_length": "2"})]),
        ("DecimalField", D("1.234"), {"max_digits": 5, "decimal_places": 2},
         [("max_decimal_places", "Ensure that there are no more than 2 decimal places.", {"decimal_places": "2"})]),
        ("DecimalField", D("1234.5"), {"max_digits": 5, "decimal_places": 2}, []),
        ("DecimalField", D("0E-10"), {"max_digits": 5, "decimal_places": 2},
         [("max_decimal_places", "Ensure that there are no more than 2 decimal places.", {"decimal_places": "2"})]),
        ("FloatField", math.nan, {}, []),
    ],
    ids=["int-above-32-bit", "int-below-32-bit", "positive-negative", "big-any-64-bit", "char-too-long",
         "text-unlimited", "binary-unlimited", "binary-too-long", "decimal-places", "decimal-fits",
         "decimal-exponent-form-places", "float-nan"],
)
def test_limits_derived_from_the_kind(type_, value, limits, expected):
    report = validate_fields([desc(type_, **limits)], [value])
    assert [(code, message, params) for _, code, message, params in errors_of(report)] == expected


def test_positive_and_small_integer_model_fields_share_the_32_bit_range():
    schema = ModelSchema(m.Everything)
    obj = m.Everything(small=2**31, positive=-5, positive_small=70000, count=1, big=2**62, positive_big=-1)
    by_field = {e["field"]: e["code"] for e in validate_instance(obj, schema)["errors"]}
    assert by_field["small"] == "max_value"
    assert "positive" not in by_field and "positive_small" not in by_field and "big" not in by_field


def test_missing_none_nullable_and_default():
    pair = ModelSchema(m.Pair)

    class OnlyA:
        a = "x"

    report = validate_instance(OnlyA(), pair)
    assert report == {"valid_count": 1, "error_count": 1, "is_valid": False,
                      "errors": [{"field": "b", "message": "This field is required.", "code": "required", "params": {}}]}
    assert validate_instance(m.Pair(a="x", b=None), pair) == report
    # nullable (ratio) and defaulted (note) fields: no entry for None or missing
    obj = m.Ledger(**ledger_values(ratio=None, note=None))
    assert validate_instance(obj, LEDGER)["is_valid"] is True


def test_an_unconvertible_value_raises_and_returns_no_dict():
    obj = m.Ledger(**ledger_values(name=5))
    err = raises_with(TypeError, validate_instance, obj, LEDGER)
    assert str(err) == "type conversion error: expected str, got int"


# ---- validate_fields --------------------------------------------------------------------------


def test_validate_fields_lists():
    assert validate_fields([], []) == {"valid_count": 0, "error_count": 0, "is_valid": True, "errors": []}
    two = [desc("IntegerField", name="a"), desc("CharField", name="b", max_length=2)]
    assert validate_fields(two, [1, "ab", "extra", object()])["is_valid"] is True
    err = raises_with(IndexError, validate_fields, two, [1])
    assert str(err) == "list index out of range"
    err = raises_with(TypeError, validate_fields, two, ["1"])
    assert str(err) == "type conversion error: expected int, got str"
    # A descriptor whose type is not a canonical name is a text field.
    err = raises_with(TypeError, validate_fields, [desc("SmallIntegerField")], [1])
    assert str(err) == "type conversion error: expected str, got int"


def test_validate_fields_reads_the_values_list_own_storage():
    class Odd(list):
        def __getitem__(self, i):
            raise AssertionError("not used")

    assert validate_fields([desc("IntegerField")], Odd([1]))["is_valid"] is True


@pytest.mark.parametrize(
    "descriptors, values, param, message",
    [
        ([], (), "values", "'tuple' object is not an instance of 'list'"),
        ((), (), "descriptors", "'tuple' object is not an instance of 'list'"),
        (None, [], "descriptors", "'None' is not an instance of 'list'"),
    ],
    ids=["tuple-values", "descriptors-checked-first", "none-descriptors"],
)
def test_validate_fields_argument_checks(descriptors, values, param, message):
    err = raises_with(TypeError, validate_fields, descriptors, values)
    assert str(err) == message and err.__notes__ == [f"while processing '{param}'"]


def test_validate_instance_schema_argument():
    err = raises_with(TypeError, validate_instance, object(), [])
    assert str(err) == "'list' object is not an instance of 'ModelSchema'"
    assert err.__notes__ == ["while processing 'schema'"]


def test_legacy_descriptors_from_the_schema_validate_like_the_instance():
    obj = m.Ledger(**ledger_values(name="n" * 41, balance=D("0.123456789")))
    values = [getattr(obj, n) for n in LEDGER.field_names_list]
    assert validate_fields(LEDGER.to_descriptor_list(), values) == validate_instance(obj, LEDGER)


# ---- Wide records: the worker pool ------------------------------------------------------------

WIDE = ModelSchema(m.Wide)


def wide_values(rng):
    """Values for every field of Wide, about one in five outside its limits."""
    values = {}
    for i, name in enumerate(WIDE.field_names_list):
        bad = rng.random() < 0.2
        kind = i % 4
        if kind == 0:
            values[name] = "x" * (6 if bad else rng.randint(0, 5))
        elif kind == 1:
            values[name] = (2**31 + i) if bad else rng.randint(-1000, 1000)
        elif kind == 2:
            values[name] = D("1234.5") if bad else D(f"{rng.randint(0, 999)}.{rng.randint(0, 99):02d}")
        else:
            values[name] = None if rng.random() < 0.5 else (-(2**31) - 1 if bad else rng.randint(0, 9))
    return values


def field_by_field(values):
    errors, valid = [], 0
    for d in WIDE.to_descriptor_list():
        report = validate_fields([d], [values[d["name"]]])
        errors += report["errors"]
        valid += report["valid_count"]
    return {"valid_count": valid, "error_count": len(errors), "is_valid": not errors, "errors": errors}


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_wide_model_matches_field_by_field_checking(database, seed):
    assert len(WIDE) == 130
    values = wide_values(random.Random(seed))
    plain = ["x", 0, D("1.00"), None]
    loaded = database.saved(m.Wide, **{name: plain[i % 4] for i, name in enumerate(WIDE.field_names_list)})
    for name, value in values.items():
        setattr(loaded, name, value)  # the out-of-range values that the database refuses to store
    report = validate_instance(loaded, WIDE)
    assert report == field_by_field(values)
    assert report["error_count"] > 0
