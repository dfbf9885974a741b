"""The batch functions when the interpreter runs out of memory part way: every allocation from
the k-th on fails, for k = 0, 1, 2, ...; each call either raises MemoryError or gives the full
result, and the calls after it work."""

import os
import subprocess
import sys
import textwrap

import pytest

pytest.importorskip("_testcapi")

pytestmark = pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="allocation hooks under a sanitizer")

_FAIL_FROM_EACH_ALLOCATION = textwrap.dedent(
    """
    import _testcapi
    from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

    values = [float(i) for i in range(40)] + [3, True]
    records = [{"credit_score": 600.0 + i, "loan_amount": "1e4"} for i in range(30)] + [{}]
    names = ["John Smith", "Bob42", "José García", "x" * 121] * 8
    ids = ["12345678-1234", "1234"] * 16
    calls = {"stats": lambda: batch_stats(values), "risk": lambda: compute_risk_batch(records),
             "names": lambda: validate_names_batch(names), "ids": lambda: validate_ids_batch(ids)}
    expected = {name: call() for name, call in calls.items()}
    for name, call in calls.items():
        failures = 0
        for k in range(100_000):
            _testcapi.set_nomemory(k, 0)
            try:
                got = call()
            except MemoryError:
                failures += 1
                continue
            finally:
                _testcapi.remove_mem_hooks()
            break
        print(name, failures > 0, got == expected[name], call() == expected[name])
    """
)


def test_running_out_of_memory_at_each_allocation():
    done = subprocess.run([sys.executable, "-c", _FAIL_FROM_EACH_ALLOCATION], capture_output=True, text=True,
                          timeout=120, env={**os.environ, "TEVRIN_NUM_THREADS": "4"})
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [f"{name} True True True" for name in ("stats", "risk", "names", "ids")]
