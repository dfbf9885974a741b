"""batch_stats: the statistics dict, NaN and infinities, item conversion and its errors, and a
list that changes while it is read."""

import math
import random
import statistics
from decimal import Decimal
from fractions import Fraction

import pytest

from conftest import raises_with
from tevrin_core._native import batch_stats

NAN = float("nan")
INF = float("inf")
KEYS = ["mean", "median", "stdev", "min", "max", "count"]


def same(a, b):
    """Equal as doubles, the sign of zero included, any NaN equal to any NaN."""
    if isinstance(a, float) and isinstance(b, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)
    return type(a) is type(b) and a == b


def assert_stats(result, expected):
    assert list(result) == KEYS
    for key, want in zip(KEYS, expected):
        assert same(result[key], want), f"{key}: {result[key]!r} != {want!r}"


@pytest.mark.parametrize(
    "values, expected",
    [
        ([5], (5.0, 5.0, 0.0, 5.0, 5.0, 1)),
        ([2, 4, 4, 4, 5, 5, 7, 9], (5.0, 4.5, 2.0, 2.0, 9.0, 8)),
        # The variance comes out just below zero and is replaced by 0.0.
        ([0.1, 0.1, 0.1], (0.10000000000000002, 0.1, 0.0, 0.1, 0.1, 3)),
        # The two middle values are added before halving; the variance is NaN, so 0.0.
        ([1e308, 1e308], (INF, INF, 0.0, 1e308, 1e308, 2)),
        # A single value needs no ordering; NaN never becomes an extreme.
        ([NAN], (NAN, NAN, 0.0, INF, -INF, 1)),
        ([True, 2.5], (1.75, 1.75, 0.75, 1.0, 2.5, 2)),
        # Among equal values the earliest is the extreme reported.
        ([-0.0, 0.0], (0.0, 0.0, 0.0, -0.0, -0.0, 2)),
        ([0.0, -0.0], (0.0, 0.0, 0.0, 0.0, 0.0, 2)),
        ([INF, 1.0, 2.0], (INF, 2.0, 0.0, 1.0, INF, 3)),
        ([-INF, INF], (NAN, NAN, 0.0, -INF, INF, 2)),
        ([3, -INF, 1], (-INF, 1.0, 0.0, -INF, 3.0, 3)),
    ],
    ids=["one-item", "textbook", "rounding-below-zero", "overflowing-sum", "single-nan", "bool-and-float",
         "minus-zero-first", "zero-first", "positive-infinity", "both-infinities", "negative-infinity"],
)
def test_statistics(values, expected):
    assert_stats(batch_stats(values), expected)


@pytest.mark.parametrize("n", [1, 2, 7, 50_000, 50_001], ids=lambda n: f"{n}-items")
def test_many_equal_items(n):
    assert_stats(batch_stats([2.5] * n), (2.5, 2.5, 0.0, 2.5, 2.5, n))


@pytest.mark.parametrize(
    "values, expected",
    [
        ([1.0, NAN, 3.0], (NAN, NAN, 0.0, 1.0, 3.0, 3)),
        ([NAN, NAN], (NAN, NAN, 0.0, INF, -INF, 2)),
        ([NAN, -1.0, NAN, 7.0, 2.0, NAN], (NAN, NAN, 0.0, -1.0, 7.0, 6)),
        ([INF, NAN, -INF], (NAN, NAN, 0.0, -INF, INF, 3)),
    ],
    ids=["one-nan-in-three", "only-nans", "nans-spread", "nan-and-infinities"],
)
def test_nan_among_values(values, expected):
    # The extremes ignore NaN; the sums take it in; the median of values holding a NaN is NaN.
    assert_stats(batch_stats(values), expected)


def test_large_list_with_nans_sorts_safely_and_leaves_the_input_alone():
    rng = random.Random(11)
    values = [rng.uniform(-1e6, 1e6) for _ in range(300_000)]
    for i in rng.sample(range(len(values)), 500):
        values[i] = NAN
    before = list(values)
    result = batch_stats(values)
    finite = [v for v in values if not math.isnan(v)]
    assert_stats(result, (NAN, NAN, 0.0, min(finite), max(finite), len(values)))
    assert all(same(a, b) for a, b in zip(values, before))


@pytest.mark.parametrize("n", [1, 2, 3, 1000, 65_537, 400_000], ids=lambda n: f"{n}-items")
def test_against_statistics(n):
    rng = random.Random(n)
    values = [rng.choice([rng.gauss(0, 1e3), float(rng.randint(-50, 50)), -0.0, 0.0]) for _ in range(n)]
    before = list(values)
    result = batch_stats(values)
    assert result["count"] == n
    assert result["median"] == statistics.median(values)
    assert same(result["min"], min(values)) and same(result["max"], max(values))
    assert result["mean"] == pytest.approx(statistics.fmean(values), rel=1e-12, abs=1e-9)
    assert result["stdev"] == pytest.approx(statistics.pstdev(values), rel=1e-9, abs=1e-6)
    assert values == before


def test_general_road_items():
    class Real(float):
        pass

    class HasFloat:
        def __float__(self):
            return 4.0

    class HasIndex:
        def __index__(self):
            return 6

    values = [Real(1.5), HasFloat(), HasIndex(), Decimal("2.5"), Fraction(1, 2), 2**60, False, -1.0]
    result = batch_stats(values)
    assert result["count"] == 8
    assert result["min"] == -1.0 and result["max"] == float(2**60)
    assert result["median"] == (1.5 + 2.5) * 0.5


@pytest.mark.parametrize(
    "values, exc_type, message",
    [
        ([1.0, "2"], TypeError, "must be real number, not str"),
        ([None], TypeError, "must be real number, not NoneType"),
        ([1, b"1"], TypeError, "must be real number, not bytes"),
        ([2**1024], OverflowError, "int too large to convert to float"),
    ],
    ids=["text-item", "none-item", "bytes-item", "huge-int"],
)
def test_item_refused_without_note(values, exc_type, message):
    err = raises_with(exc_type, batch_stats, values)
    assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_items_after_the_failing_one_are_not_read():
    seen = []

    class Counted:
        def __float__(self):
            seen.append(self)
            return 1.0

    raises_with(TypeError, batch_stats, [Counted(), "x", Counted()])
    assert len(seen) == 1


def test_an_exception_from_float_comes_through_unchanged():
    class Broken:
        def __float__(self):
            raise KeyError("mine")

    err = raises_with(KeyError, batch_stats, [1.0, Broken()])
    assert err.args == ("mine",) and not hasattr(err, "__notes__")


def test_binding():
    assert batch_stats(values=[1, 3])["median"] == 2.0
    err = raises_with(TypeError, batch_stats, [1.0], [2.0])
    assert str(err) == "batch_stats() takes 1 positional arguments but 2 were given"
    err = raises_with(TypeError, batch_stats)
    assert str(err) == "batch_stats() missing 1 required positional argument: 'values'"


def test_list_shortened_while_read():
    values = []

    class Shrinks:
        def __float__(self):
            values.clear()
            return 2.0

    values.extend([1.0, Shrinks(), 3.0, 4.0])
    assert_stats(batch_stats(values), (1.5, 1.5, 0.5, 1.0, 2.0, 2))


def test_list_lengthened_while_read():
    values = []

    class Grows:
        def __float__(self):
            values.extend([1000.0] * 10)
            return 2.0

    values.extend([1.0, Grows(), 3.0])
    assert batch_stats(values)["count"] == 3
