"""validate_names_batch: the four name rules, the Alphabetic table against the regex module on
every code point and on generated names, and the errors."""

import pathlib
import random
import subprocess
import sys
import unicodedata

import pytest
import regex

from batch_reference import alphabetic_characters, check_name
from tevrin_core._native import validate_names_batch

TOO_LONG = "exceeds 120 characters"
NO_SPACE = "must contain a space"
DIGITS = "must not contain digits"
INVALID = "contains invalid characters"
ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.parametrize(
    "name, errors",
    [
        ("John Smith", []),
        ("John", [NO_SPACE]),
        ("", [NO_SPACE]),
        (" ", []),
        ("Anne-Marie Dubois", []),
        ("José García", []),
        ("John Smith 3rd", [DIGITS]),
        ("Conan O'Neil", [INVALID]),
        ("J. Smith", [INVALID]),
        ("Bob42", [NO_SPACE, DIGITS]),
        ("John\tSmith", [NO_SPACE, INVALID]),
        ("John Smith2!", [DIGITS, INVALID]),
        ("John\u00a0Smith", [NO_SPACE, INVALID]),
        ("John\u3000Smith", [NO_SPACE, INVALID]),
        ("Anne\u2010Marie Dubois", [INVALID]),  # only U+002D is the hyphen
        ("Ahmed ١٢", [INVALID]),  # digits of another script are not letters, nor ASCII digits
        ("a" * 59 + " " + "b" * 60, []),
        ("a" * 60 + " " + "b" * 60, [TOO_LONG]),
        ("é" * 100 + " ", []),  # 101 characters, 201 bytes
        ("😀" * 60 + " " + "x" * 60, [TOO_LONG, INVALID]),
        ("a" * 121 + "1!", [TOO_LONG, NO_SPACE, DIGITS, INVALID]),
        ("Ωμέγα Δέλτα", []),
        ("Иван Петров", []),
        ("李 小龍", []),
        ("राम सिंह", []),  # Devanagari vowel signs and the anusvara are Alphabetic...
        ("नमस्ते दुनिया", [INVALID]),  # ...the virama is not
        ("Jose\u0301 Garci\u0301a", [INVALID]),  # the combining acute accent is not
        ("Ⅻ Ⅸ", []),  # letter numbers are Alphabetic
    ],
    ids=["valid", "no-space", "empty", "single-space", "hyphen", "accented", "digits", "apostrophe", "full-stop",
         "no-space-and-digits", "tab", "digit-and-bang", "no-break-space", "ideographic-space", "unicode-hyphen",
         "arabic-digits", "120-characters", "121-characters", "counts-characters-not-bytes", "four-byte-characters",
         "all-four", "greek", "cyrillic", "han", "devanagari", "virama", "combining-acute", "roman-numerals"],
)
def test_names(name, errors):
    [result] = validate_names_batch([name])
    assert list(result) == ["valid", "errors"]
    assert result == {"valid": not errors, "errors": errors}
    assert result == check_name(name)


def every_code_point():
    return [chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


def test_every_code_point_against_the_oracle():
    chars = every_code_point()
    got = validate_names_batch(["a " + c for c in chars])
    text = "".join(chars)
    letters = set(m.start() for m in regex.finditer(r"\p{Alphabetic}", text))
    mismatches = []
    for i, (c, result) in enumerate(zip(chars, got)):
        allowed = c in " -0123456789" or i in letters
        if (INVALID in result["errors"]) == allowed:
            mismatches.append(f"U+{ord(c):04X}")
    assert mismatches == []
    assert len(letters) > 100_000


def test_generated_names_against_the_oracle():
    rng = random.Random(5)
    chars = every_code_point()
    letters = alphabetic_characters("".join(chars))
    marks = [c for c in chars if unicodedata.category(c) in ("Mn", "Mc", "Me")]
    separators = [" ", " ", "-", "\t", "\n", "\u00a0", "\u2009", "\u3000", "\u2028", "'", ".", "_"]
    digits = list("0123456789") + ["٣", "５", "߃"]

    def piece():
        r = rng.random()
        if r < 0.55:
            return rng.choice(letters)
        if r < 0.7:
            return rng.choice(marks)
        if r < 0.85:
            return rng.choice(separators)
        if r < 0.92:
            return rng.choice(digits)
        return rng.choice(chars)

    names = ["".join(piece() for _ in range(rng.choice([0, 1, 3, 10, 40, 119, 120, 121, 200])))
             for _ in range(5_000)]
    assert validate_names_batch(names) == [check_name(n) for n in names]


def test_the_committed_table_is_what_the_generator_makes():
    done = subprocess.run([sys.executable, str(ROOT / "scripts" / "gen_unicode_alphabetic.py"), "--check"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


def test_results_are_new_objects_in_name_order():
    names = [f"Name {'x' * (i % 130)}" if i % 3 else "Bad1" for i in range(50_000)]
    got = validate_names_batch(names)
    assert got == [check_name(n) for n in names]
    assert got[0]["errors"] is not got[3]["errors"]
    got[0]["errors"].append("mine")
    assert got[3]["errors"] == [NO_SPACE, DIGITS]


def test_str_subclass_and_list_subclass():
    class Text(str):
        def __str__(self):
            return "1!"

    class Odd(list):
        def __getitem__(self, i):
            return "1!"

    assert validate_names_batch(Odd([Text("John Smith")])) == [{"valid": True, "errors": []}]
