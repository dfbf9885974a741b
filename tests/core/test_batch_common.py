"""What the four batch functions share: the list argument and its error, a list subclass read
from its own storage, the empty list, items of the wrong type, and no leaks on either road."""

import pytest

from conftest import raises_with
from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

DEFAULT_RISK = 81.28323024272117

# function, its parameter, a good list and what it gives, what the empty list gives
FUNCTIONS = {
    "stats": (batch_stats, "values", [1.0, 3], {"mean": 2.0, "median": 2.0, "stdev": 1.0, "min": 1.0,
                                                "max": 3.0, "count": 2}, {"count": 0}),
    "risk": (compute_risk_batch, "records", [{}], [DEFAULT_RISK], []),
    "ids": (validate_ids_batch, "ids", ["12345678-1234", "x"], [True, False], []),
    "names": (validate_names_batch, "names", ["A B"], [{"valid": True, "errors": []}], []),
}


def same(got, want):
    # repr tells 0 from 0.0 and True from 1, which == does not.
    return got == want and repr(got) == repr(want)


@pytest.mark.parametrize("kind", FUNCTIONS)
def test_by_position_and_by_keyword(kind):
    fn, param, good, expected, _ = FUNCTIONS[kind]
    assert same(fn(good), expected)
    assert same(fn(**{param: good}), expected)


@pytest.mark.parametrize("kind", FUNCTIONS)
def test_empty_list(kind):
    fn, _, _, _, empty = FUNCTIONS[kind]
    assert same(fn([]), empty)


@pytest.mark.parametrize(
    "kind, argument, message",
    [
        ("stats", (1.0, 2.0), "'tuple' object is not an instance of 'list'"),
        ("stats", None, "'None' is not an instance of 'list'"),
        ("stats", iter([1.0]), "'list_iterator' object is not an instance of 'list'"),
        ("risk", ({},), "'tuple' object is not an instance of 'list'"),
        ("ids", "12345678-1234", "'str' object is not an instance of 'list'"),
        ("names", {"John Smith"}, "'set' object is not an instance of 'list'"),
    ],
    ids=["stats-tuple", "stats-none", "stats-iterator", "risk-tuple", "ids-str", "names-set"],
)
def test_argument_must_be_a_list(kind, argument, message):
    fn, param, _, _, _ = FUNCTIONS[kind]
    err = raises_with(TypeError, fn, argument)
    assert str(err) == message
    assert err.__notes__ == [f"while processing '{param}'"]


@pytest.mark.parametrize("kind", FUNCTIONS)
def test_list_subclass_is_read_from_its_own_storage(kind):
    fn, _, good, expected, _ = FUNCTIONS[kind]

    class Odd(list):
        def __getitem__(self, i):
            raise AssertionError("read through __getitem__")

        def __iter__(self):
            raise AssertionError("read through __iter__")

        def __len__(self):
            return 0

    assert same(fn(Odd(good)), expected)


@pytest.mark.parametrize(
    "kind, item, exc_type, message",
    [
        ("risk", (1, 2), TypeError, "'tuple' object is not an instance of 'dict'"),
        ("risk", None, TypeError, "'None' is not an instance of 'dict'"),
        ("ids", 12345678, TypeError, "'int' object is not an instance of 'str'"),
        ("ids", None, TypeError, "'None' is not an instance of 'str'"),
        ("ids", b"12345678-1234", TypeError, "'bytes' object is not an instance of 'str'"),
        ("ids", "1234\udc80", UnicodeEncodeError, None),
        ("names", 42, TypeError, "'int' object is not an instance of 'str'"),
        ("names", None, TypeError, "'None' is not an instance of 'str'"),
        ("names", b"John Smith", TypeError, "'bytes' object is not an instance of 'str'"),
        ("names", "John \udc80", UnicodeEncodeError, None),
    ],
    ids=["risk-tuple", "risk-none", "ids-int", "ids-none", "ids-bytes", "ids-lone-surrogate",
         "names-int", "names-none", "names-bytes", "names-lone-surrogate"],
)
def test_item_errors_end_the_call_without_note(kind, item, exc_type, message):
    fn, _, good, _, _ = FUNCTIONS[kind]
    err = raises_with(exc_type, fn, [good[0], item, good[0]])
    if message is not None:
        assert str(err) == message
    assert not hasattr(err, "__notes__")


# function, lists it takes, a list it refuses with TypeError
LEAK_CASES = {
    "stats": (batch_stats, [[1.0, 2, 3.5, float("nan"), True], []], [1.0, 2.0, "x"]),
    "risk": (compute_risk_batch, [[{}, {"credit_score": 700, "loan_amount": "2e4"}, {"loan_amount": None}]],
             [{}, {"age": "x"}]),
    "ids": (validate_ids_batch, [["12345678-1234", "x", "١٢٣٤٥٦٧٨-١٢٣٤"]], ["12345678-1234", 5]),
    "names": (validate_names_batch, [["John Smith", "Bob42", "José García", "a" * 121 + "1!"]], ["John Smith", 5]),
}


@pytest.mark.parametrize("kind", LEAK_CASES)
def test_no_leaks(kind, leak_check):
    fn, good_lists, bad = LEAK_CASES[kind]

    def call():
        for good in good_lists:
            fn(good)
        try:
            fn(bad)
        except TypeError:
            pass

    leak_check(call, rounds=100_000, warmup=10_000)
