"""validate_ids_batch: the fixed-position ID check, against a regular expression on generated
texts, and its errors."""

import random
import re

import pytest

from conftest import raises_with
from tevrin_core._native import validate_ids_batch

# The pattern as a byte check sees it: ASCII digits only, nothing after the last digit.
ID_PATTERN = re.compile(r"[0-9]{8}-[0-9]{4}")


@pytest.mark.parametrize(
    "text, valid",
    [
        ("12345678-1234", True),
        ("00000000-0000", True),
        ("1234567-12345", False),
        ("12345678-123", False),
        ("12345678-12345", False),
        ("12345678 1234", False),
        (" 12345678-1234", False),
        ("12345678-1234\n", False),
        ("abcdefgh-ijkl", False),
        ("１２３４５６７８-１２３４", False),  # full-width digits
        ("١٢٣٤٥٦٧٨-١٢٣٤", False),  # Arabic-Indic digits
        ("12345678\u20101234", False),  # a Unicode hyphen
        ("", False),
    ],
    ids=["valid", "zeros", "hyphen-early", "short", "long", "blank-for-hyphen", "leading-blank",
         "trailing-newline", "letters", "full-width-digits", "arabic-digits", "unicode-hyphen", "empty"],
)
def test_ids(text, valid):
    assert validate_ids_batch([text]) == [valid]


def test_empty_list():
    assert validate_ids_batch([]) == []


def test_against_the_pattern_on_generated_texts():
    rng = random.Random(8)
    alphabet = "0123456789-- a\n٣５"
    texts = ["".join(rng.choice(alphabet) for _ in range(rng.choice([12, 13, 13, 13, 14])))
             for _ in range(20_000)]
    texts += ["".join(rng.choice("0123456789") for _ in range(8)) + "-" +
              "".join(rng.choice("0123456789") for _ in range(4)) for _ in range(2_000)]
    got = validate_ids_batch(texts)
    assert got == [ID_PATTERN.fullmatch(t) is not None for t in texts]
    assert 2_000 <= sum(got) < len(texts)


def test_str_subclass_is_read_as_text():
    class Text(str):
        def __str__(self):
            return "nope"

    assert validate_ids_batch([Text("12345678-1234")]) == [True]


@pytest.mark.parametrize(
    "item, exc_type, message",
    [(12345678, TypeError, "'int' object is not an instance of 'str'"),
     (None, TypeError, "'None' is not an instance of 'str'"),
     (b"12345678-1234", TypeError, "'bytes' object is not an instance of 'str'"),
     ("1234\udc80", UnicodeEncodeError, None)],
    ids=["int", "none", "bytes", "lone-surrogate"],
)
def test_item_errors_end_the_call_without_note(item, exc_type, message):
    err = raises_with(exc_type, validate_ids_batch, ["12345678-1234", item, "12345678-1234"])
    if message is not None:
        assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_ids_must_be_a_list():
    err = raises_with(TypeError, validate_ids_batch, "12345678-1234")
    assert str(err) == "'str' object is not an instance of 'list'"
    assert err.__notes__ == ["while processing 'ids'"]
    assert validate_ids_batch(ids=["12345678-1234"]) == [True]


def test_list_subclass_is_read_from_its_own_storage():
    class Odd(list):
        def __iter__(self):
            return iter([1])

    assert validate_ids_batch(Odd(["12345678-1234", "x"])) == [True, False]


def test_no_leaks(leak_check):
    ids = ["12345678-1234", "x", "١٢٣٤٥٦٧٨-١٢٣٤"]
    bad = ["12345678-1234", 5]

    def call():
        validate_ids_batch(ids)
        try:
            validate_ids_batch(bad)
        except TypeError:
            pass

    leak_check(call, rounds=100_000, warmup=10_000)
