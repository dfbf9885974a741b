"""The objects made once for the process (interned names, cached types and keys): a failure
while making them is an ordinary MemoryError at that moment, never a broken library later."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

# Allocation hooks and the sanitizer runtimes do not mix well.
pytestmark = pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="allocation hooks under a sanitizer")

_CALLS = textwrap.dedent(
    """
    import datetime, decimal, json, uuid  # imported first: the general road would import json
    from tevrin_core._native import Field, Schema, serialize, validate

    class Later(datetime.datetime):
        pass

    zone = datetime.timezone(datetime.timedelta(hours=2))
    schema = Schema({"when": Field(datetime.datetime), "id": Field(uuid.UUID), "doc": Field(list),
                     "amount": Field(decimal.Decimal, max_digits=2), "name": Field(str, max_length=1)})
    exact = {"when": datetime.datetime(2024, 1, 1, tzinfo=zone), "id": uuid.UUID(int=5), "doc": [1, {"a": None}],
             "amount": decimal.Decimal("1.234"), "name": "ab"}
    general = dict(exact, when=Later(2024, 1, 1, tzinfo=zone))

    def noted():
        try:
            serialize(exact, None)
        except TypeError as e:
            return e.__notes__

    calls = [lambda: serialize(exact, schema), lambda: validate(exact, schema),
             lambda: serialize(general, schema), lambda: validate(general, schema), noted]
    """
)

# The first calls of a process run with every allocation failing from the k-th on, for k = 0,
# 1, 2, ... until they get through; then the same calls run without failures.
_FAIL_EACH_ALLOCATION_OF_THE_FIRST_CALLS = _CALLS + textwrap.dedent(
    """
    import _testcapi

    for k in range(100_000):
        _testcapi.set_nomemory(k, 0)
        try:
            for call in calls:
                call()
        except MemoryError:
            continue
        finally:
            _testcapi.remove_mem_hooks()
        break
    for call in calls:
        print(repr(call()))
    """
)


def test_a_failed_allocation_in_a_first_call_leaves_later_calls_working():
    done = subprocess.run([sys.executable, "-c", _FAIL_EACH_ALLOCATION_OF_THE_FIRST_CALLS], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    namespace = {}
    exec(_CALLS, namespace)
    assert done.stdout.splitlines() == [repr(call()) for call in namespace["calls"]]


# The module objects come from the exec slot: when they cannot be made the import fails with
# the MemoryError, and a later import makes them.
_FAIL_EACH_ALLOCATION_OF_THE_IMPORT = textwrap.dedent(
    """
    import importlib.machinery, importlib.util, sys, _testcapi
    import tevrin_core

    path = importlib.util.find_spec("tevrin_core._native").origin
    failures = 0
    for k in range(100_000):
        loader = importlib.machinery.ExtensionFileLoader("tevrin_core._native", path)
        spec = importlib.util.spec_from_file_location("tevrin_core._native", path, loader=loader)
        module = loader.create_module(spec)
        _testcapi.set_nomemory(k, k + 1)  # the k-th allocation of the exec slot fails
        try:
            loader.exec_module(module)
        except BaseException as e:
            # Only these two: running out of memory, or the fault of a failed __all__ append.
            if type(e).__name__ not in ("MemoryError", "NativeFault"):
                raise
            failures += 1
            continue
        finally:
            _testcapi.remove_mem_hooks()
        break
    Field, Schema, validate = module.Field, module.Schema, module.validate
    print(failures > 0, validate({"a": "xy"}, Schema({"a": Field(str, max_length=1)}))["error_count"])
    """
)


def test_an_import_that_cannot_make_the_module_objects_fails_cleanly_and_can_be_repeated():
    done = subprocess.run([sys.executable, "-c", _FAIL_EACH_ALLOCATION_OF_THE_IMPORT], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "1"]
