"""compute_risk_batch: the score formula bit for bit against plain Python, the keys and their
defaults, the loan_amount text fallback, and the errors."""

import math
import random
from decimal import Decimal

import pytest

from batch_reference import RISK_KEYS, float_bits, parse_number_text, risk_of_record
from conftest import raises_with
from tevrin_core._native import compute_risk_batch

NAN = float("nan")
INF = float("inf")


def score(**record):
    return compute_risk_batch([record])[0]


@pytest.mark.parametrize(
    "record, expected",
    [
        ({}, 81.28323024272117),
        (dict(credit_score=300, debt_to_income_ratio=0, loan_amount=0, age=20, interest_rate=0), 70.0),
        # raw is about -12.94: clamped to 0
        (dict(credit_score=1000, debt_to_income_ratio=0, loan_amount=0, age=30, interest_rate=0), 0.0),
        # raw is about 167.63: clamped to 100
        (dict(credit_score=200, debt_to_income_ratio=1, loan_amount=1_000_000, age=20, interest_rate=20), 100.0),
        (dict(loan_amount=-1), 0.0),  # log(0) is -inf
    ],
    ids=["all-defaults", "exactly-70", "clamped-low", "clamped-high", "log-of-zero"],
)
def test_scores(record, expected):
    got = score(**record)
    assert type(got) is float and got == expected


@pytest.mark.parametrize(
    "record",
    [dict(credit_score=NAN), dict(loan_amount=-2.0), dict(loan_amount=NAN), dict(interest_rate=NAN)],
    ids=["credit-nan", "loan-below-minus-one", "loan-nan", "rate-nan"],
)
def test_nan_score_is_not_clamped(record):
    assert math.isnan(score(**record))


def test_age_penalty_boundary():
    at_25, below, nan_age = compute_risk_batch([{"age": 25}, {"age": 24.999}, {"age": NAN}])
    assert below - at_25 == pytest.approx(5.0)
    assert nan_age == below


def test_credit_below_300_adds_nothing_for_the_root_term():
    # Below 300 only the division term moves: 10 points of credit are 1 point of score.
    base = dict(debt_to_income_ratio=0, loan_amount=0, age=30, interest_rate=0)
    assert score(credit_score=250, **base) == 70.0 and score(credit_score=260, **base) == 69.0


def test_against_reference_bit_for_bit():
    rng = random.Random(2024)
    specials = [0.0, -0.0, 1.0, -1.0, 300.0, 25.0, 24.999999999999996, 1e308, -1e308, 5e-324, INF, -INF, NAN]

    def value():
        r = rng.random()
        if r < 0.1:
            return rng.choice(specials)
        if r < 0.3:
            return rng.randint(-10**6, 10**6)
        if r < 0.35:
            return rng.random() < 0.5
        return rng.uniform(-2.0, 1.0) * 10 ** rng.randint(-3, 7)

    records = []
    for _ in range(60_000):
        record = {k: value() for k in RISK_KEYS if rng.random() < 0.9}
        if rng.random() < 0.05:
            record["loan_amount"] = repr(float(rng.uniform(-5, 1e7)))
        records.append(record)
    got = compute_risk_batch(records)
    assert len(got) == len(records)
    mismatches = [(r, g) for r, g in zip(records, got) if float_bits(g) != float_bits(risk_of_record(r))]
    assert mismatches == []


@pytest.mark.parametrize(
    "text",
    ["1e3", "1000", "+1000", "-0.5", "-.5", "1.", "007", "1E+2", "1e-2", "0.000001e6",
     "inf", "INF", "-Infinity", "+infinity", "nan", "-NaN", "1e400", "-1e400",
     "1.7976931348623159e308", "1" * 400, "0." + "0" * 400 + "1e400",
     "123456789012345678901234567890e-20", "1e00000000000000000000000000000003",
     "9" * 30 + "e99999999999999999999", "-" + "9" * 30 + "e99999999999999999999"],
    ids=str,
)
def test_loan_amount_text_is_parsed_as_a_number(text):
    expected = parse_number_text(text)
    assert expected is not None
    assert float_bits(score(loan_amount=text)) == float_bits(score(loan_amount=expected))


# Texts past the range of a double, where whether they mean infinity or zero follows from the
# first non-zero digit and the exponent together, not from the exponent's sign alone. Infinity
# scores 100.0 (-inf gives NaN), zero scores as a loan of 0: a wrong side changes the score.
@pytest.mark.parametrize(
    "text, meaning",
    [
        ("0." + "0" * 500 + "1e90", 0.0),  # positive exponent, still below the smallest double
        ("0" * 600 + "1e-400", 0.0),  # leading zeros of the integer part do not count
        ("-0." + "0" * 500 + "1e90", -0.0),
        ("1" * 500 + "e-100", INF),  # negative exponent, still past the largest double
        ("-" + "1" * 500 + "e-100", -INF),
        ("00" + "1" * 320 + "." + "5" * 10, INF),
        ("1e-99999999999999999999", 0.0),  # an exponent past any integer type
        ("0." + "0" * 30 + "1e-99999999999999999999", 0.0),
        ("1" + "0" * 100 + "e-99999999999999999999", 0.0),
    ],
    ids=["underflow-positive-exponent", "underflow-leading-zeros", "negative-underflow",
         "overflow-negative-exponent", "negative-overflow", "overflow-no-exponent",
         "huge-negative-exponent", "huge-negative-exponent-leading-zeros", "huge-negative-exponent-long-digits"],
)
def test_loan_amount_text_out_of_range_takes_the_right_side(text, meaning):
    assert parse_number_text(text) == meaning
    assert float_bits(score(loan_amount=text)) == float_bits(score(loan_amount=meaning))
    other_side = 0.0 if math.isinf(meaning) else INF
    assert float_bits(score(loan_amount=meaning)) != float_bits(score(loan_amount=other_side))


@pytest.mark.parametrize(
    "text",
    ["", "+", "-", ".", "+.", "e5", "1e", "1e+", "1e-", " 1000", "1000 ", "1_000", "1,000", "abc", "0x10",
     "1.2.3", "--1", "in", "infinit", "nan(1)", "١٢٣", "1\u00a0", "1e5.0", "1d5"],
    ids=repr,
)
def test_loan_amount_text_that_is_not_a_number_gives_the_default(text):
    assert parse_number_text(text) is None
    assert score(loan_amount=text) == score(loan_amount=100000.0)


class Refused:
    """A value whose numeric conversion raises `error` and whose text is `text`."""

    def __init__(self, error, text):
        self.error, self.text = error, text

    def __float__(self):
        raise self.error

    def __str__(self):
        return self.text


class TextOnly:
    def __str__(self):
        return "1e3"


@pytest.mark.parametrize(
    "value, expected",
    [
        (TextOnly(), 1000.0),
        (None, 100000.0),  # str(None) is not a number
        ("INF", INF),
        (Decimal("sNaN"), 100000.0),  # ValueError from the conversion; 'sNaN' is no number
        (Decimal("-sNaN"), 100000.0),
        (Refused(KeyError("x"), "2e4"), 2e4),
        (Refused(ValueError("x"), "-1e400"), -INF),
        (Refused(ZeroDivisionError(), "nope"), 100000.0),
        (Refused(MemoryError(), "7"), 7.0),
    ],
    ids=["str-only", "none", "inf-text", "decimal-snan", "decimal-minus-snan", "key-error", "value-error",
         "zero-division-not-a-number", "memory-error"],
)
def test_loan_amount_falls_back_through_str_whatever_the_conversion_raised(value, expected):
    got = score(loan_amount=value)
    assert float_bits(got) == float_bits(score(loan_amount=expected))
    assert float_bits(got) == float_bits(risk_of_record({"loan_amount": value}))


class SubText(str):
    pass


class NoneText:
    def __str__(self):
        return "None"


@pytest.mark.parametrize("text", ["1e3", "-1", "nan", "abc", " 7", "", "\udc80"], ids=repr)
def test_exact_str_and_str_subclass_take_the_same_road(text):
    # An exact str is read as text at once; a subclass goes through the refused conversion and str().
    def outcome(value):
        try:
            return float_bits(score(loan_amount=value))
        except UnicodeEncodeError:
            return "encode-error"

    assert outcome(text) == outcome(SubText(text))
    assert outcome(None) == outcome(NoneText())


@pytest.mark.parametrize(
    "value, exc_type",
    [(type("Raises", (), {"__str__": lambda self: 1 / 0})(), ZeroDivisionError),
     ("\udc80", UnicodeEncodeError)],
    ids=["str-raises", "lone-surrogate"],
)
def test_loan_amount_fallback_failures_end_the_call(value, exc_type):
    err = raises_with(exc_type, compute_risk_batch, [{}, {"loan_amount": value}])
    assert not hasattr(err, "__notes__")


@pytest.mark.parametrize("key", ["credit_score", "debt_to_income_ratio", "age", "interest_rate"])
@pytest.mark.parametrize(
    "value, exc_type, message",
    [("700", TypeError, "must be real number, not str"),
     (None, TypeError, "must be real number, not NoneType"),
     (2**1024, OverflowError, "int too large to convert to float"),
     (Decimal("sNaN"), ValueError, "cannot convert signaling NaN to float")],
    ids=["text", "none", "huge-int", "decimal-snan"],
)
def test_other_keys_refuse_what_is_not_a_number(key, value, exc_type, message):
    err = raises_with(exc_type, compute_risk_batch, [{key: value}])
    assert str(err) == message and not hasattr(err, "__notes__")


class PlainDict(dict):
    """Forces the general road: lookups one key at a time."""


def test_straight_and_general_roads_agree():
    rng = random.Random(99)
    values = [0, 1, -1, 7, 2**53 + 1, 2**63, 10**400, True, False, 0.5, -0.0, NAN, INF, 1e300, "12.5", None]

    def outcome(fn, record):
        try:
            return float_bits(fn(record))
        except (TypeError, OverflowError) as e:
            return type(e).__name__, str(e)

    for _ in range(3_000):
        record = {}
        for key in rng.sample(RISK_KEYS, rng.randint(0, 5)):
            # A key built at run time is equal to the interned one but not the same object.
            record["".join(list(key)) if rng.random() < 0.3 else key] = rng.choice(values)
        if rng.random() < 0.1:
            record["extra"] = 1
        straight = outcome(lambda r: compute_risk_batch([r])[0], record)
        assert straight == outcome(lambda r: compute_risk_batch([PlainDict(r)])[0], record), record
        if not isinstance(straight, tuple):
            assert straight == outcome(risk_of_record, record), record


def test_many_keys_and_str_subclass_keys_take_the_general_road():
    class Name(str):
        pass

    wide = {f"k{i}": i for i in range(40)} | {"age": 20, "credit_score": 700}
    assert compute_risk_batch([wide]) == [score(age=20, credit_score=700)]
    assert compute_risk_batch([{Name("age"): 20, "credit_score": 700}]) == [score(age=20, credit_score=700)]
    err = raises_with(OverflowError, compute_risk_batch, [{"age": 10**400}])
    assert str(err) == "int too large to convert to float"
    assert compute_risk_batch([{"loan_amount": 10**400}]) == [score(loan_amount=INF)]


def test_numeric_conversions():
    class Real(float):
        pass

    class HasIndex:
        def __index__(self):
            return 700

    assert score(credit_score=Real(700.0)) == score(credit_score=700.0)
    assert score(credit_score=HasIndex()) == score(credit_score=700.0)
    assert score(age=True, interest_rate=False) == score(age=1.0, interest_rate=0.0)
    assert score(loan_amount=2**60) == score(loan_amount=float(2**60))


def test_dict_subclass_is_read_from_its_own_entries():
    class Supplies(dict):
        def __missing__(self, key):
            return 1.0

        def __getitem__(self, key):
            return 1.0

    assert compute_risk_batch([Supplies(age=40)]) == [score(age=40)]


def test_a_failure_in_the_tenth_record_returns_nothing():
    records = [{} for _ in range(9)] + [{"age": "old"}]
    raises_with(TypeError, compute_risk_batch, records)


def test_order_is_kept_across_many_records():
    records = [{"credit_score": float(i % 1000)} for i in range(100_000)]
    got = compute_risk_batch(records)
    assert got == [risk_of_record(r) for r in records]


def test_list_changed_by_a_value_conversion():
    records = []

    class Clears:
        def __float__(self):
            records.clear()
            return 600.0

    records.extend([{}, {"credit_score": Clears()}, {}, {}])
    assert compute_risk_batch(records) == [score(), score(credit_score=600.0)]


def test_a_stored_key_whose_eq_changes_the_dict_and_list():
    # A str subclass key with the same hash makes the lookup call its __eq__.
    records = []

    class Key(str):
        def __hash__(self):
            return hash(str(self))

        def __eq__(self, other):
            records.clear()
            record.clear()
            return False

    record = {Key("age"): 99}
    records.extend([record, {}])
    assert compute_risk_batch(records) == [score()]
