"""A library function the caller replaced before our module was imported is not taken for the
library's own: the straight roads decline, and every call gives what the general road gives
with the replacement in place. The same holds when the module's __file__ is not the file its
functions come from. With nothing replaced, the straight roads call none of them.

Each case runs in a child whose first import of our modules comes after the replacement
(replaced_before_import, run by forked_runs)."""

import pytest

from forked_runs import ForkedRunner
from replaced_before_import import OTHER_UUID


@pytest.fixture(scope="module")
def runner():
    with ForkedRunner() as r:
        yield r


# The call that shows the replacement followed, and what it gives for the readable record: the
# general road of serialize_many calls base64.b64encode, those of serialize call str() and
# json.dumps (serialize_many passes list and dict values through as they are).
_FOLLOWED = {
    ("b64encode", None): ("serialize_many", [{"b": "REPLACED"}] * 2),
    ("b64encode", "changed-defaults"): ("serialize_many", [{"b": "-_8="}] * 2),  # altchars b"-_"
    ("uuid_str", None): ("serialize", {"u": OTHER_UUID}),
    ("dumps", None): ("serialize", {"l": ["replaced"], "d": {"replaced": True}}),
    # cls=an encoder that writes the replacement's texts
    ("dumps", "changed-defaults"): ("serialize", {"l": ["replaced"], "d": {"replaced": True}}),
}

_CASES = [(target, how) for target in ("b64encode", "uuid_str", "dumps")
          for how in ("replaced", "wraps", "changed-code")]
_CASES += [("b64encode", "changed-defaults"), ("dumps", "changed-defaults")]


@pytest.mark.parametrize(("target", "how"), _CASES, ids=[f"{t}-{h}" for t, h in _CASES])
def test_a_function_replaced_before_import_is_followed_by_every_road(runner, target, how):
    outputs = runner.run("replaced_before_import", "core_outputs", target, how)
    for call, (exact, general) in outputs.items():
        assert exact == general, call
    call, expected = _FOLLOWED.get((target, how)) or _FOLLOWED[target, None]
    assert outputs[call][1] == ("ok", expected)
    if target != "b64encode":
        # the replacement's unreadable text is refused, where the straight road would accept the value
        assert outputs["validate"][1][0] == "ok" and outputs["validate"][1][1]["is_valid"] is True
        unreadable = outputs["validate-unreadable"][1]
        assert unreadable[0] == "raised" or unreadable[1]["is_valid"] is False, unreadable


def test_with_nothing_replaced_the_straight_roads_call_no_library_function(runner):
    exact_answers, exact_calls, general_answers, general_calls = runner.run("replaced_before_import",
                                                                            "library_calls_made", None)
    assert exact_answers == general_answers
    assert exact_calls == []
    assert general_calls == ["b64encode", "dumps", "uuid_str"]  # the hook does see them


@pytest.mark.parametrize(("module", "target"), [("base64", "b64encode"), ("uuid", "uuid_str"), ("json", "dumps")])
@pytest.mark.parametrize("how", ["other-path", "removed", "str-subclass"])
def test_a_module_whose_file_is_not_its_own_gets_the_general_road(runner, module, target, how):
    exact_answers, exact_calls, general_answers, _ = runner.run("replaced_before_import", "library_calls_made",
                                                                (module, how))
    assert exact_answers == general_answers
    assert exact_calls == [target]
