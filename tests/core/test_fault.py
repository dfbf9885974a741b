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
    from tevrin_core._native import Field, Schema, serialize, validate_many

    class Record:
        def __getattr__(self, name):
            raise caught

    class Index:
        def __index__(self):
            raise caught

    # A type test of validate_many turns ordinary exceptions into entries, never a fault.
    calls = (lambda: serialize(Record(), Schema({"x": Field(int)})), lambda: Field(str, max_length=Index()),
             lambda: validate_many([{"x": Index()}], Schema({"x": Field(int)})))
    for call in calls:
        try:
            call()
        except BaseException as e:
            print(type(e) is type(caught), e is not caught, str(e) == str(caught), getattr(e, "__notes__", None))
    """
)


def test_a_fault_coming_back_through_python_code_is_resumed_with_a_banner():
    done = _run(_RESUME, TEVRIN_NUM_THREADS="4")
    assert done.returncode == 0, done.stderr
    # A fresh fault of the same class with the same text reaches the outermost caller.
    # (for an argument conversion too, where it does not get the argument's note)
    assert done.stdout.splitlines() == ["True True True None"] * 3
    err = done.stderr.splitlines()
    assert err[0] == "tevrin: Tevrin is resuming an internal fault that was taken from a Python exception"
    assert err[1] == "Python stack trace below:"
    # The interpreter printed the original exception with its traceback.
    assert "Traceback (most recent call last):" in done.stderr
    assert "in __getattr__" in done.stderr
    assert err[-1].startswith("tevrin_core.NativeFault: The global thread pool has not been initialized.")
