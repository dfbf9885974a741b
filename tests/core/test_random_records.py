"""Property tests: random schemas (0 to 140 fields of every type, with random limits) and random
records, tame and hostile, through validate and serialize.

Every plan runs in a forked child of a clean PYTHONMALLOC=debug interpreter (forked_runs), so
a use of freed memory shows up as a crash of that child and fails the example with its plan,
which hypothesis then shrinks. The checks: the documented result shapes or an expected
exception, never a fault; one outcome for a record whatever form it takes (an in-order dict
read in one walk, a dict in another order, an object, a dict subclass, str-subclass keys, its
values as subclasses on the general road); the outcome a small model predicts for clean records; and a
record that validate accepts serializes (a non-finite float aside).
"""

import datetime
import decimal
import math

import pytest
from hypothesis import HealthCheck, example, given, note, settings
from hypothesis import strategies as st

from forked_runs import ChildDied, ForkedRunner
from random_records import ACTIONS, PLANT_TARGETS, TYPES, check_shapes, ordered, plan_script, predicted, steady_plan

Decimal = decimal.Decimal
UTC = datetime.timezone.utc
# Fixed offsets in whole minutes (read on the straight road), from a small pool so that records
# share and evict the per-thread timezone cache.
ZONES = [datetime.timezone(datetime.timedelta(minutes=m)) for m in (60, -300, 330, 840, -570, 45, -720, 600)]
SECONDS_ZONE = datetime.timezone(datetime.timedelta(hours=5, minutes=30, seconds=15))

# ---- values -----------------------------------------------------------------------------------

_text = st.text(st.characters(codec="utf-8"), max_size=12)
_json_scalar = st.one_of(st.none(), st.booleans(), st.integers(-2**63, 2**64 - 1),
                         st.floats(allow_nan=False, allow_infinity=False), _text)
_json = st.recursive(_json_scalar, lambda inner: st.one_of(
    st.lists(inner, max_size=4), st.lists(inner, max_size=3).map(tuple),
    st.dictionaries(_text, inner, max_size=4)), max_leaves=12)
_json_container = st.one_of(st.lists(_json, max_size=4), st.lists(_json, max_size=3).map(tuple),
                            st.dictionaries(_text, _json, max_size=4))
_decimal = st.integers(0, 10).flatmap(
    lambda places: st.decimals(min_value=-10**12, max_value=10**12, places=places)).filter(lambda d: "E" not in str(d))

# Values that are exact, of the field's own type, and read without loss.
CLEAN = {
    "str": _text,
    "int": st.integers(-2**63, 2**63 - 1),
    "float": st.floats(),
    "bool": st.booleans(),
    "Decimal": _decimal,
    "datetime": st.datetimes(min_value=datetime.datetime(2, 1, 2), max_value=datetime.datetime(9998, 12, 30),
                             timezones=st.one_of(st.none(), st.just(UTC), st.sampled_from(ZONES))),
    "date": st.dates(),
    "time": st.times(),
    "UUID": st.uuids(),
    "list": _json_container,
    "dict": _json_container,
    "bytes": st.one_of(st.binary(max_size=10), st.binary(max_size=10).map(bytearray),
                       st.lists(st.integers(0, 255), max_size=6)),
}


def _nested(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


# Values the readers must refuse or read with care: lossy texts, out-of-range numbers, zones
# with seconds, aware times, JSON that json.dumps refuses or writes as NaN, bad byte items.
ODD = st.one_of(
    st.text(st.characters(categories=["Cs"]), min_size=1, max_size=3),
    st.integers(2**63, 2**70), st.integers(-2**70, -2**63 - 1),
    st.sampled_from([Decimal("NaN"), Decimal("-Infinity"), Decimal("1E+2"), Decimal("0E-10"), Decimal("0." + "1" * 29),
                     Decimal(2**96), Decimal("-0"), Decimal("-0.00")]),
    st.times(timezones=st.sampled_from(ZONES)),
    st.datetimes(timezones=st.just(SECONDS_ZONE)),
    st.datetimes(min_value=datetime.datetime(1, 1, 1), max_value=datetime.datetime(1, 1, 2), timezones=st.just(ZONES[3])),
    st.sampled_from([[math.nan], {"a": math.inf}, {1: 2}, {(1, 2): 3}, [{1, 2}], [10**400], [2**64], _nested(127),
                     _nested(128), [256], [-1], b"", object(), "text", 1, 1.5, True]),
)


def _limits(type_name):
    small = st.none() | st.integers(0, 8)
    if type_name == "str":
        return st.fixed_dictionaries({}, optional={"max_length": small, "min_length": small})
    if type_name == "int":
        bound = st.none() | st.integers(-2**63, 2**63 - 1) | st.integers(-100, 100)
        return st.fixed_dictionaries({}, optional={"min_value": bound, "max_value": bound})
    if type_name == "float":
        bound = st.none() | st.floats() | st.integers(-100, 100)
        return st.fixed_dictionaries({}, optional={"min_value": bound, "max_value": bound})
    if type_name == "Decimal":
        limit = st.none() | st.integers(0, 30)
        return st.fixed_dictionaries({}, optional={"max_digits": limit, "decimal_places": limit})
    if type_name == "bytes":
        return st.fixed_dictionaries({}, optional={"max_length": small, "min_length": small})
    return st.just({})


_PREFIXES = ["f", "é", "Zeta", "_", "a b", "", "\U0001f600"]


HEAD = 16  # fields drawn one by one; wider schemas repeat them (cheap to draw, still shrinkable)


@st.composite
def _head_fields(draw, max_fields, types, min_fields):
    fields = []
    for i in range(draw(st.integers(min_fields, min(HEAD, max_fields)))):
        type_name = draw(st.sampled_from(types))
        fields.append((draw(st.sampled_from(_PREFIXES)), type_name, draw(_limits(type_name)),
                       draw(st.booleans()), draw(st.booleans())))
    return fields


def _widen(head, width):
    """`width` fields, the head's declarations over and over, each under a name of its own."""
    return [(f"{head[i % len(head)][0]}{i}", *head[i % len(head)][1:]) for i in range(width)] if head else []


def _value_plan(type_name, hostile_kinds):
    clean = CLEAN[type_name]
    value = clean.map(lambda v: ("value", v))
    # A weighted choice (one_of would flatten the odd values' branches and favour them); the
    # first option is the one examples shrink to.
    options = [value, value, value, st.just(("missing",)), st.just(("value", None)),
               st.one_of(ODD, *CLEAN.values()).map(lambda v: ("odd", v)), clean.map(lambda v: ("general", v))]
    if hostile_kinds:
        options += 2 * [st.tuples(st.just("hostile"), st.sampled_from(hostile_kinds), st.sampled_from(ACTIONS), clean)]
    return st.sampled_from(options).flatmap(lambda option: option)


@st.composite
def plans(draw, hostile_kinds=(), planted=False, max_fields=140, types=tuple(sorted(TYPES)), min_fields=0):
    plant = draw(st.tuples(st.sampled_from(sorted(PLANT_TARGETS)), st.sampled_from(ACTIONS))) if planted else None
    if plant:
        types = PLANT_TARGETS[plant[0]] + ("str", "int")  # fields whose reading looks the name up
    head = draw(_head_fields(max_fields, types, min_fields))
    width = draw(st.just(len(head)) | st.integers(max(len(head), max_fields - 20), max_fields)) if head else 0
    fields = _widen(head, width)
    head_records = draw(st.lists(st.tuples(*[_value_plan(t, hostile_kinds) for _, t, *_ in head]).map(list),
                                 min_size=1, max_size=3))
    records = [[r[i % len(r)] for i in range(width)] if r else [] for r in head_records]
    return {"fields": fields, "records": records, "plant": plant}


# ---- running and checking -----------------------------------------------------------------------

@pytest.fixture(scope="module")
def runner():
    with ForkedRunner() as r:
        yield r


def run_and_check(runner, plan):
    note(f"replay from tests/core:\n{plan_script(plan)}")
    try:
        results = runner.run("random_records", "run_plan", plan)
    except ChildDied as died:
        raise AssertionError(f"the plan crashed the interpreter: {died}") from None
    fields = plan["fields"]
    names = [f[0] for f in fields]
    steady = steady_plan(plan)
    for value_plans, per_form in zip(plan["records"], results):
        for form, (validated, serialized) in per_form.items():
            check_shapes(names, validated, serialized)
            assert (validated, serialized) == per_form["dict"], f"the {form} form disagrees with the in-order dict"
        validated, serialized = per_form["dict"]
        if steady and validated[0] == "ok" and serialized[0] != "ok":
            # Accepted by validate, so only a non-finite float may stop serialize.
            assert serialized[1] == "ValueError" and "is not representable in JSON" in serialized[2], serialized
        if steady and all(p[0] in ("missing", "value") for p in value_plans):
            want_validated, want_serialized = predicted(fields, value_plans)
            if want_validated[0] == "codes":
                assert validated[0] == "ok", validated
                result = validated[1]
                assert [(e["field"], e["code"]) for e in result["errors"]] == want_validated[2]
                assert result["valid_count"] == want_validated[1]
            else:
                assert validated == want_validated
            assert serialized == want_serialized


_SETTINGS = dict(suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                        HealthCheck.function_scoped_fixture], deadline=None)


@settings(**_SETTINGS)
@given(plan=plans())
# JSON ints from 2**63 to 2**64 - 1 come back exact, in a list and in a dict alike.
@example(plan={"fields": [("a", "list", {}, False, False), ("b", "dict", {}, False, False)],
               "records": [[("value", [2**63, -(2**63)]), ("value", {"k": [2**64 - 1]})]], "plant": None})
def test_tame_records(runner, plan):
    run_and_check(runner, plan)


@settings(**_SETTINGS)
@given(plan=plans(hostile_kinds=("hook", "key", "dies")))
def test_records_whose_hooks_raise_or_change_the_record(runner, plan):
    run_and_check(runner, plan)


@pytest.fixture(scope="module")
def dict_roads():
    # Result dicts are filled, and in-order records read, straight in the dicts' tables where
    # the layout checked out at import (required here, so the comparison is never the dict API
    # against itself); the other interpreter keeps to the dict API.
    with ForkedRunner(extra_env={"TEVRIN_DICT_STORAGE": "required"}) as in_place, \
            ForkedRunner(extra_env={"TEVRIN_DICT_STORAGE": "api"}) as through_api:
        yield in_place, through_api


@settings(**_SETTINGS)
@given(plan=plans(hostile_kinds=("hook", "key", "dies")))
def test_dicts_in_place_and_through_the_dict_api_agree(dict_roads, plan):
    note(f"replay from tests/core:\n{plan_script(plan)}")
    try:
        in_place, through_api = (road.run("random_records", "run_plan", plan) for road in dict_roads)
    except ChildDied as died:
        raise AssertionError(f"the plan crashed the interpreter: {died}") from None
    assert ordered(in_place) == ordered(through_api)


@settings(**_SETTINGS, max_examples=3 * settings.default.max_examples)  # narrow plans, quick to run
# Records of several aware datetimes, whose zones' names run code when freed: freed by the
# record itself, or late, by whatever held a zone past its record.
@given(plan=plans(hostile_kinds=("tzname",), max_fields=10, types=("datetime", "datetime", "datetime", "str"), min_fields=4))
def test_records_whose_timezone_names_run_code_when_freed(runner, plan):
    run_and_check(runner, plan)


@settings(**_SETTINGS, max_examples=2 * settings.default.max_examples)
# The names are looked up once per process, on the first value that needs them, and a record
# is read in one walk only when no key is missing: few fields make such plans common.
@given(plan=plans(planted=True, max_fields=5, min_fields=2))
def test_lookups_that_meet_a_colliding_key(runner, plan):
    run_and_check(runner, plan)
