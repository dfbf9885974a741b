"""Stress: threads sharing a schema while others change the records, fork while the pool is
busy, leak loops over the hostile and failing roads, and the memory of exited threads.

Every test runs a short form; `make stress` (TEVRIN_STRESS=1) runs the long one.
"""

import datetime
import decimal
import gc
import os
import subprocess
import sys
import threading
import tracemalloc
import uuid

import pytest

from general_road import SubDateTime, SubDecimal, SubInt, SubStr
from tevrin_core._native import Field, Schema, serialize, validate

Decimal = decimal.Decimal
LONG = bool(os.environ.get("TEVRIN_STRESS"))
SANITIZED = bool(os.environ.get("TEVRIN_SANITIZED"))
HERE = os.path.dirname(os.path.abspath(__file__))


def run_workload(name, scale, timeout):
    env = dict(os.environ, PYTHONFAULTHANDLER="1")
    if not SANITIZED:
        env["PYTHONMALLOC"] = "debug"  # freed memory poisoned: a use after free crashes
    done = subprocess.run([sys.executable, os.path.join(HERE, "stress_workloads.py"), name, str(scale)],
                          capture_output=True, text=True, timeout=timeout, env=env, cwd=HERE)
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}\n{done.stderr[-6000:]}"


def test_threads_share_a_schema_while_others_change_the_records():
    run_workload("shared_schema_with_mutators", 30 if LONG else 2, timeout=600)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
# The sanitizer runtimes' allocator lock is inherited held when a worker was freeing memory at
# the fork, so a child can hang inside malloc before any of our code runs.
@pytest.mark.skipif(SANITIZED, reason="sanitizer allocator and fork")
def test_fork_while_the_pool_is_busy():
    run_workload("fork_while_pool_busy", 300 if LONG else 12, timeout=600)


# ---- leak loops ---------------------------------------------------------------------------------

class Failing(Exception):
    pass


class RaisesInHooks:
    """A value whose every conversion hook raises."""

    def __str__(self):
        raise Failing

    def isoformat(self):
        raise Failing

    def __index__(self):
        raise Failing

    def __float__(self):
        raise Failing


def _mixed_schema(width=12):
    kinds = [Field(str), Field(int), Field(float), Field(Decimal), Field(datetime.datetime), Field(datetime.date),
             Field(datetime.time), Field(uuid.UUID), Field(list), Field(dict), Field(bytes), Field(bool)]
    return Schema({f"f{i}": kinds[i % len(kinds)] for i in range(width)})


def _mixed_record(width=12, zone=datetime.timezone(datetime.timedelta(hours=3))):
    values = ["text", 7, 2.5, Decimal("1.50"), datetime.datetime(2024, 1, 2, 3, 4, 5, 6000, tzinfo=zone),
              datetime.date(2024, 1, 2), datetime.time(1, 2, 3), uuid.UUID(int=12345), [1, {"a": None}], {"k": [1.5]},
              b"xyz", True]
    return {f"f{i}": values[i % len(values)] for i in range(width)}


def _expect_error(call, *args):
    try:
        call(*args)
    except (Failing, TypeError, ValueError, OverflowError, AttributeError):
        return
    raise AssertionError("no error")


@pytest.mark.parametrize("width", [12, 140], ids=["narrow", "wide"])
def test_hooks_that_raise_and_records_changed_mid_call_leave_memory_flat(leak_check, width):
    schema = _mixed_schema(width)
    good = _mixed_record(width)
    hooks_raise = [dict(good, **{f"f{i}": RaisesInHooks()}) for i in (1, 2, 3, 4, 5, 7, 10)]

    class Clears:
        def __init__(self, record):
            self.record = record

        def __str__(self):
            self.record.clear()
            return "1.5"

    def changed_mid_call():
        record = dict(good)
        record["f3"] = Clears(record)  # the record empties itself while f3 is read
        _expect_error(serialize, record, schema)
        record = dict(good)
        record["f3"] = Clears(record)
        _expect_error(validate, record, schema)

    general = {k: (SubStr(v) if isinstance(v, str) else SubInt(v) if type(v) is int else
                   SubDecimal(v) if isinstance(v, Decimal) else
                   SubDateTime(2024, 1, 2, tzinfo=v.tzinfo) if isinstance(v, datetime.datetime) else v)
               for k, v in good.items()}

    def round_trip():
        serialize(good, schema)
        validate(good, schema)
        serialize(general, schema)
        validate(general, schema)
        for bad in hooks_raise:
            _expect_error(serialize, bad, schema)
            _expect_error(validate, bad, schema)
        changed_mid_call()

    rounds = 5_000 if width == 12 else 500
    leak_check(round_trip, rounds=rounds * (10 if LONG else 1), warmup=rounds // 10)


def test_failures_of_every_kind_leave_memory_flat(leak_check):
    schema = _mixed_schema()
    good = _mixed_record()
    bad_records = [
        {},  # required fields missing
        dict(good, f0=b"not a str"), dict(good, f1=2**70), dict(good, f2="x"), dict(good, f3=Decimal("NaN")),
        dict(good, f4=datetime.date(2024, 1, 1)), dict(good, f5="2024-01-01"),
        dict(good, f6=datetime.time(1, tzinfo=datetime.timezone.utc)), dict(good, f7="not-a-uuid"),
        dict(good, f8=[float("nan")]), dict(good, f9={1: object()}), dict(good, f10=[256]), dict(good, f11=1),
        dict(good, f2=float("inf")),
    ]

    def round_trip():
        for bad in bad_records:
            _expect_error(serialize, bad, schema)
            try:
                validate(bad, schema)
            except (TypeError, ValueError, OverflowError, AttributeError):
                pass

    leak_check(round_trip, rounds=3_000 * (10 if LONG else 1), warmup=300)


# ---- exited threads ------------------------------------------------------------------------------

def _serialize_in_threads(count, make_zone):
    schema = Schema({f"d{i}": Field(datetime.datetime) for i in range(4)})

    def work():
        zones = [make_zone(i) for i in range(4)]
        serialize({f"d{i}": datetime.datetime(2024, 5, 6, 7, 8, tzinfo=zones[i]) for i in range(4)}, schema)

    for _ in range(count // 8):
        threads = [threading.Thread(target=work) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()


def test_exited_threads_keep_no_references_to_timezones():
    shared = [datetime.timezone(datetime.timedelta(hours=h, minutes=30)) for h in range(4)]

    def counts():
        gc.collect()
        return [sys.getrefcount(z) for z in shared]

    # The first round may leave a reference or two that the next round replaces (the last
    # thread's frame); a reference kept per exited thread shows up as 200 per round.
    _serialize_in_threads(200, lambda i: shared[i])
    before = counts()
    _serialize_in_threads(200, lambda i: shared[i])
    grown = [after - b for after, b in zip(counts(), before)]
    assert grown == [0, 0, 0, 0], f"references to each zone left behind by 200 exited threads: {grown}"


def test_exited_threads_leave_memory_flat():
    def fresh_zone(i):
        return datetime.timezone(datetime.timedelta(minutes=15 * i + 1))

    _serialize_in_threads(64, fresh_zone)
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        threads = 4000 if LONG else 800
        _serialize_in_threads(threads, fresh_zone)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    # Four zones (and their offsets) per thread would be some 150 bytes a thread.
    assert grown < threads * 40, f"Python memory grew by {grown} bytes over {threads} exited threads"
