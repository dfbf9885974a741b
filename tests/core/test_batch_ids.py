"""validate_ids_batch: the fixed-position ID check, against a regular expression on generated
texts, and its errors."""

import random
import re

import pytest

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
