"""Plain-Python references for the batch functions: the same formulas, in the same order, so
that results can be compared bit for bit."""

import math
import re
import struct

import regex

NAN = float("nan")
INF = float("inf")

RISK_KEYS = ("credit_score", "debt_to_income_ratio", "loan_amount", "age", "interest_rate")
RISK_DEFAULTS = (500.0, 0.3, 100000.0, 30.0, 5.0)

_NUMBER_TEXT = re.compile(r"[+-]?(?:inf|infinity|nan|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)",
                          re.IGNORECASE | re.ASCII)


def parse_number_text(text):
    """The loan_amount fallback grammar; float() does the correctly rounded conversion."""
    if _NUMBER_TEXT.fullmatch(text) is None:
        return None
    return float(text)


def log(x):
    # The C library's log at the points where math.log raises instead.
    if x == 0.0:
        return -INF
    if x < 0.0:
        return NAN
    return math.log(x)


def risk_score(cs, dti, loan, age, rate):
    t1 = 100.0 - cs / 10.0
    t2 = t1 + 50.0 * dti
    t3 = t2 + 2.0 * log(loan + 1.0)
    penalty = 5.0 if age >= 25.0 else 0.0
    t4 = t3 - penalty
    t5 = t4 + 0.5 * rate
    above = cs - 300.0
    m = above if above > 0.0 else 0.0
    raw = t5 - 0.3 * math.sqrt(m)
    if raw < 0.0:
        return 0.0
    if raw > 100.0:
        return 100.0
    return raw


def as_double(value):
    """The interpreter's numeric conversion: __float__, then __index__; text is refused."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"must be real number, not {type(value).__name__}")
    return float(value)


def risk_of_record(record):
    values = []
    for key, default in zip(RISK_KEYS, RISK_DEFAULTS):
        if key not in record:
            values.append(default)
            continue
        value = record[key]
        try:
            values.append(as_double(value))
        except Exception:
            # Any refusal of loan_amount falls back to its text; the other keys raise it.
            if key != "loan_amount":
                raise
            parsed = parse_number_text(str(value))
            values.append(default if parsed is None else parsed)
    return risk_score(*values)


def float_bits(x):
    """A key that tells apart every double but lets any NaN equal any other."""
    return "nan" if math.isnan(x) else struct.pack("<d", x)


_ALPHABETIC = regex.compile(r"\p{Alphabetic}")
_NOT_NAME_CHARACTER = regex.compile(r"[^ \-0-9\p{Alphabetic}]")
_ASCII_DIGIT = regex.compile(r"[0-9]")


def alphabetic_characters(text):
    """The characters of `text` that have the Alphabetic property, in order."""
    return _ALPHABETIC.findall(text)


def check_name(name):
    errors = []
    if len(name) > 120:
        errors.append("exceeds 120 characters")
    if " " not in name:
        errors.append("must contain a space")
    if _ASCII_DIGIT.search(name):
        errors.append("must not contain digits")
    if _NOT_NAME_CHARACTER.search(name):
        errors.append("contains invalid characters")
    return {"valid": not errors, "errors": errors}
