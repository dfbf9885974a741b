"""The fault exception: how an internal fault reaches Python, and how one that comes back
through Python code called from native code is resumed."""

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import CATCH_A_FAULT

# The children cap their address space, which the sanitizer runtimes' reservations cannot live with.
pytestmark = pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="address-space limit under a sanitizer")

# The child caps its address space just above what it uses, so the pool cannot map a worker's
# stack: the first wide validate is the first time the pool is needed.
_POOL_CANNOT_START = textwrap.dedent(
    """
    import resource
    from tevrin_core._native import Field, Schema, validate

    # 127 fields are checked on the calling thread; 128 is the first width the pool takes.
    narrow = Schema({f"f{i}": Field(int) for i in range(127)})
    schema = Schema({f"f{i}": Field(int) for i in range(128)})
    record = {f"f{i}": i for i in range(128)}
    with open("/proc/self/statm") as f:
        used = int(f.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (2 << 20), resource.RLIM_INFINITY))
    print(validate(record, narrow)["is_valid"])
    for attempt in range(2):
        try:
            validate(record, schema)
        except BaseException as e:
            print(type(e).__module__, type(e).__qualname__, isinstance(e, Exception),
                  [c.__name__ for c in type(e).__mro__])
            print(e)
        else:
            print("no fault")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(validate(record, schema)["is_valid"])
    """
)


def _run(code, **env):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          env={**os.environ, **env})


def test_a_pool_that_cannot_start_raises_the_fault_and_is_retried_on_the_next_call():
    done = _run(_POOL_CANNOT_START, TEVRIN_NUM_THREADS="4")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines.pop(0) == "True"
    assert lines[0] == "tevrin_core NativeFault False ['NativeFault', 'BaseException', 'object']"
    assert lines[1].startswith("The global thread pool has not been initialized.")
    # Still nothing to start workers with: the second call fails the same way.
    assert lines[2] == lines[0] and lines[3].startswith("The global thread pool has not been initialized.")
    # Once memory is available again the pool starts and the call works.
    assert lines[4] == "True"


_RESUME = CATCH_A_FAULT + textwrap.dedent(
    """
    import sys
    from tevrin_core._native import Field, Schema, batch_stats, compute_risk_batch, serialize, validate_many

    class Record:
        def __getattr__(self, name):
            raise caught

    class Index:
        def __index__(self):
            raise caught

    class Number:
        def __float__(self):
            raise caught

    calls = {
        "serialize": lambda: serialize(Record(), Schema({"x": Field(int)})),
        "field-argument": lambda: Field(str, max_length=Index()),
        # A type test of validate_many turns ordinary exceptions into entries, never a fault.
        "validate-many-type-test": lambda: validate_many([{"x": Index()}], Schema({"x": Field(int)})),
        # A refused batch item is raised as it came; only loan_amount discards a refusal.
        "batch-stats-item": lambda: batch_stats([1.0, Number()]),
        "risk-age": lambda: compute_risk_batch([{}, {"age": Number()}]),
        "risk-loan-amount": lambda: compute_risk_batch([{}, {"loan_amount": Number()}]),
    }
    for name, call in calls.items():
        print("call", name, file=sys.stderr, flush=True)
        try:
            call()
        except BaseException as e:
            print(name, type(e) is type(caught), e is not caught, str(e) == str(caught),
                  getattr(e, "__notes__", None))
    """
)


BANNER = "tevrin: Tevrin is resuming an internal fault that was taken from a Python exception"


def test_a_fault_coming_back_through_python_code_is_resumed_with_a_banner():
    done = _run(_RESUME, TEVRIN_NUM_THREADS="4")
    assert done.returncode == 0, done.stderr
    # A resumed fault reaches the outermost caller as a fresh fault of the same class with the
    # same text (for an argument conversion too, where it does not get the argument's note);
    # one that native code never caught is the same exception, untouched.
    assert done.stdout.splitlines() == [
        "serialize True True True None",
        "field-argument True True True None",
        "validate-many-type-test True True True None",
        "batch-stats-item True False True None",
        "risk-age True False True None",
        "risk-loan-amount True True True None",
    ]
    # stderr of each call, after its "call <name>" line.
    err = {}
    for line in done.stderr.splitlines():
        if line.startswith("call "):
            name = line.removeprefix("call ")
            err[name] = []
        else:
            err[name].append(line)
    assert err["batch-stats-item"] == [] and err["risk-age"] == []
    for name in ("serialize", "field-argument", "validate-many-type-test", "risk-loan-amount"):
        lines = err[name]
        assert lines[0] == BANNER and lines[1] == "Python stack trace below:", name
        # The interpreter printed the original exception with its traceback.
        assert "Traceback (most recent call last):" in lines, name
        assert lines[-1].startswith("tevrin_core.NativeFault: The global thread pool has not been initialized."), name
    assert any("in __getattr__" in line for line in err["serialize"])
    assert any("in __float__" in line for line in err["risk-loan-amount"])
