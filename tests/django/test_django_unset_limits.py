"""Limits that a model field leaves unset. Django lets a CharField (and its Email, URL and Slug
relatives) go without max_length and, where the backend allows it, a DecimalField without
max_digits and decimal_places; the attribute is then None, meaning "no limit". Such a limit
is kept as no limit and written as None, instead of being replaced by a default length or
precision that later validation would enforce against data the model accepts."""

import decimal

import pytest

import tevrin_django
from tevrin_django import ModelSchema, extract_model_fields
from testapp import models as m

UNLIMITED = [
    {"name": "text", "type": "CharField", "nullable": False, "has_default": False, "max_length": None},
    {"name": "contact", "type": "CharField", "nullable": False, "has_default": False, "max_length": None},
    {"name": "site", "type": "CharField", "nullable": False, "has_default": False, "max_length": None},
    {"name": "handle", "type": "SlugField", "nullable": False, "has_default": False, "max_length": None},
    {"name": "amount", "type": "DecimalField", "nullable": False, "has_default": False,
     "max_digits": None, "decimal_places": None},
    {"name": "places_only", "type": "DecimalField", "nullable": False, "has_default": False,
     "max_digits": None, "decimal_places": 2},
    {"name": "digits_only", "type": "DecimalField", "nullable": False, "has_default": False,
     "max_digits": 7, "decimal_places": None},
    {"name": "blob", "type": "BinaryField", "nullable": False, "has_default": False},
]


def test_the_model_really_leaves_them_unset():
    meta = m.Unlimited._meta
    assert meta.get_field("text").max_length is None
    assert meta.get_field("amount").max_digits is None and meta.get_field("amount").decimal_places is None


def test_unset_limits_are_written_as_none():
    assert extract_model_fields(m.Unlimited) == UNLIMITED
    assert ModelSchema(m.Unlimited).to_descriptor_list() == UNLIMITED


def test_unusable_limits_still_take_the_defaults():
    # Only an explicit None means "no limit"; a value that does not convert keeps the default.
    by_name = {d["name"]: d for d in extract_model_fields(m.Limits)}
    assert by_name["char_minus_one"]["max_length"] == 255
    assert by_name["char_missing"]["max_length"] == 255
    assert (by_name["decimal_missing"]["max_digits"], by_name["decimal_missing"]["decimal_places"]) == (10, 2)
    assert (by_name["decimal_text"]["max_digits"], by_name["decimal_text"]["decimal_places"]) == (10, 2)


VALUES = {
    "text": "x" * 1000,
    "contact": "someone@" + "a" * 400 + ".example",
    "site": "https://example.com/" + "p" * 300,
    "handle": "s" * 80,
    "amount": decimal.Decimal("123456789012345.6789"),
    "places_only": decimal.Decimal("123456789012345.25"),
    "digits_only": decimal.Decimal("1.234567"),
    "blob": b"\x00" * 5000,
}


@pytest.mark.skipif(not hasattr(tevrin_django, "validate_instance"), reason="validate_instance is not registered yet")
def test_data_the_model_accepts_validates_cleanly():
    report = tevrin_django.validate_instance(m.Unlimited(**VALUES), ModelSchema(m.Unlimited))
    assert report["errors"] == [] and report["is_valid"] is True


@pytest.mark.skipif(not hasattr(tevrin_django, "validate_fields"), reason="validate_fields is not registered yet")
def test_round_trip_through_the_legacy_reader_keeps_no_limit():
    values = [VALUES[d["name"]] for d in UNLIMITED]
    report = tevrin_django.validate_fields(extract_model_fields(m.Unlimited), values)
    assert report["errors"] == [] and report["is_valid"] is True
    # Without the keys the reader's defaults apply again (255, 254 ... and 10 digits, 2 places).
    stripped = [{k: v for k, v in d.items() if v is not None} for d in UNLIMITED]
    codes = {}
    for e in tevrin_django.validate_fields(stripped, values)["errors"]:
        codes.setdefault(e["field"], set()).add(e["code"])
    assert "max_length" in codes["text"] and "max_digits" in codes["amount"]
