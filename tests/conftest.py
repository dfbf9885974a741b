"""Shared helpers for the whole suite."""

import gc
import os
import resource
import tracemalloc

import pytest
from hypothesis import Phase, settings

# Property tests: a bounded run for every test run (a failing example is reported as found, not
# shrunk, which can take minutes), a long one for `make stress`.
settings.register_profile("ci", max_examples=40, database=None, print_blob=True,
                          phases=[Phase.explicit, Phase.generate])
settings.register_profile("stress", max_examples=1_000, database=None, print_blob=True)
settings.load_profile("stress" if os.environ.get("TEVRIN_STRESS") else "ci")


def _rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() // 1024


class LeakCheck:
    """Runs a callable many times and fails if Python or native memory keeps growing."""

    def __call__(self, fn, rounds=200_000, warmup=20_000, python_bytes=256 * 1024, rss_kib=4 * 1024):
        for _ in range(warmup):
            fn()
        gc.collect()
        tracemalloc.start()
        before_py = tracemalloc.get_traced_memory()[0]
        before_rss = _rss_kib()
        for _ in range(rounds):
            fn()
        gc.collect()
        grown_py = tracemalloc.get_traced_memory()[0] - before_py
        tracemalloc.stop()
        grown_rss = _rss_kib() - before_rss
        assert grown_py < python_bytes, f"Python memory grew by {grown_py} bytes over {rounds} calls"
        # Under AddressSanitizer freed memory sits in quarantine, so resident size says nothing.
        if not os.environ.get("TEVRIN_SANITIZED"):
            assert grown_rss < rss_kib, f"resident memory grew by {grown_rss} KiB over {rounds} calls"


@pytest.fixture
def leak_check():
    return LeakCheck()


def raises_with(exc_type, fn, *args, **kwargs):
    """Calls fn and returns the exception it raised, which must be exactly of exc_type."""
    with pytest.raises(BaseException) as info:
        fn(*args, **kwargs)
    assert type(info.value) is exc_type, f"expected {exc_type.__name__}, got {type(info.value).__name__}: {info.value}"
    return info.value


# Python code for a child process that leaves a real fault exception in `caught`: with the
# address space capped just above what is in use, the pool cannot start its workers, so the
# first wide validate ends in an internal fault. The cap is lifted again afterwards.
CATCH_A_FAULT = """
import resource
from tevrin_core._native import Field, Schema, validate

_wide = Schema({f"f{i}": Field(int) for i in range(2000)})
with open("/proc/self/statm") as _f:
    _used = int(_f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (_used + (2 << 20), resource.RLIM_INFINITY))
try:
    validate({f"f{i}": i for i in range(2000)}, _wide)
except BaseException as _e:
    caught = _e
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
"""
