"""Concurrency workloads for the stress tests, each run in a child interpreter of its own
(`python stress_workloads.py NAME SCALE`) so that a crash or a hang fails only its test. A
workload prints what went wrong and exits non-zero; it exits 0 when all was well.
"""

import datetime
import decimal
import os
import random
import sys
import threading
import time
import uuid
import warnings

from tevrin_core._native import Field, Schema, serialize, validate

Decimal = decimal.Decimal
ZONES = [datetime.timezone(datetime.timedelta(minutes=m)) for m in (60, -300, 330, 840, -570, 45)]


# Subclasses whose hooks are Python code, so that the interpreter may switch threads in the
# middle of a call that reads them, while another thread changes the record.
class SlowDecimal(Decimal):
    def __str__(self):
        return Decimal.__str__(self)


class SlowDateTime(datetime.datetime):
    def isoformat(self, *args):
        return datetime.datetime.isoformat(self, *args)


class SlowUUID(uuid.UUID):
    def __str__(self):
        return uuid.UUID.__str__(self)


class SlowList(list):
    pass


KINDS = [
    (Field(str, max_length=8), lambda r: "x" * r.randrange(12)),
    (Field(int, min_value=0), lambda r: r.randrange(-5, 10**6)),
    (Field(float, nullable=True), lambda r: r.random()),
    (Field(bool), lambda r: r.random() < 0.5),
    (Field(Decimal, max_digits=6, decimal_places=2), lambda r: Decimal(r.randrange(10**7)).scaleb(-3)),
    (Field(Decimal), lambda r: SlowDecimal(r.randrange(10**6)).scaleb(-2)),
    (Field(datetime.datetime), lambda r: datetime.datetime(2024, 1, 1 + r.randrange(28), tzinfo=r.choice(ZONES))),
    (Field(datetime.datetime), lambda r: SlowDateTime(2020, 2, 2, r.randrange(24), tzinfo=r.choice(ZONES))),
    (Field(datetime.date), lambda r: datetime.date(2000 + r.randrange(30), 1, 1)),
    (Field(datetime.time), lambda r: datetime.time(r.randrange(24), 30, 0, r.randrange(10**6))),
    (Field(uuid.UUID), lambda r: uuid.UUID(int=r.getrandbits(128))),
    (Field(uuid.UUID), lambda r: SlowUUID(int=r.getrandbits(128))),
    (Field(list), lambda r: [r.randrange(100), "a", {"k": [1.5, None]}]),
    (Field(dict), lambda r: {"b": SlowList([1, 2]), "a": r.random()}),
    (Field(bytes, max_length=4), lambda r: bytes(r.randrange(8))),
]


def make_schema(width):
    fields = {f"f{i}": KINDS[i % len(KINDS)][0] for i in range(width)}
    return Schema(fields), list(fields)


def fresh_value(i, rng):
    return KINDS[i % len(KINDS)][1](rng)


def fresh_record(width, rng):
    return {f"f{i}": fresh_value(i, rng) for i in range(width)}


def check_result(names, call, out):
    if call is serialize:
        assert type(out) is dict and list(out) == sorted(names), list(out)
    else:
        assert list(out) == ["valid_count", "error_count", "is_valid", "errors"], list(out)
        assert out["error_count"] == len(out["errors"]) and out["is_valid"] == (not out["errors"])


def shared_schema_with_mutators(scale):
    """Reader threads serialize and validate a few shared records against one narrow and one
    wide (pool) schema while mutator threads replace, delete and re-add the records' values;
    the interpreter switches threads as often as it can."""
    sys.setswitchinterval(1e-6)
    rng = random.Random(1)
    # Two records per schema, of the schema's own width and key order, so that they are read
    # in one walk whenever no key is missing.
    shared = [(*make_schema(width), width, fresh_record(width, rng)) for width in (len(KINDS), 140) for _ in range(2)]
    stop = threading.Event()
    failures = []
    calls = [0]

    def reader(k):
        try:
            while not stop.is_set():
                for schema, names, _, record in shared:
                    for call in (serialize, validate):
                        try:
                            out = call(record, schema)
                        except (ValueError, TypeError):
                            continue  # a required value removed for the moment
                        check_result(names, call, out)
                        calls[0] += 1
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(f"reader {k}: {type(e).__name__}: {e}")

    def mutator(k):
        r = random.Random(100 + k)
        try:
            while not stop.is_set():
                _, _, width, record = r.choice(shared)
                i = r.randrange(width)
                op = r.randrange(10)
                if op < 6:
                    record[f"f{i}"] = fresh_value(i, r)  # the old value is freed at once
                elif op == 6:
                    record.pop(f"f{i}", None)
                elif op == 7:
                    # Back to every key in order, all values new.
                    fresh = fresh_record(width, r)
                    record.clear()
                    record.update(fresh)
                else:
                    for j in range(op % 7, width, 7):
                        record[f"f{j}"] = fresh_value(j, r)
        except BaseException as e:  # noqa: BLE001 - reported below
            failures.append(f"mutator {k}: {type(e).__name__}: {e}")

    threads = [threading.Thread(target=reader, args=(k,)) for k in range(4)]
    threads += [threading.Thread(target=mutator, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    time.sleep(scale)
    stop.set()
    for t in threads:
        t.join()
    if calls[0] == 0:
        failures.append("no call completed")
    return failures


def fork_while_pool_busy(scale):
    """Threads keep the pool busy with wide validations while the main thread forks; every
    child validates and serializes a wide record on a pool of its own and must get the
    parent's answers, without hanging."""
    warnings.simplefilter("ignore", DeprecationWarning)  # fork() with threads running
    schema, _ = make_schema(300)
    rng = random.Random(2)
    record = fresh_record(300, rng)
    expected = (validate(record, schema), serialize(record, schema))
    stop = threading.Event()
    failures = []

    def busy():
        while not stop.is_set():
            if validate(record, schema) != expected[0]:
                failures.append("a busy thread got another answer")

    threads = [threading.Thread(target=busy) for _ in range(3)]
    for t in threads:
        t.start()
    for n in range(int(scale)):
        pid = os.fork()
        if pid == 0:
            ok = (validate(record, schema), serialize(record, schema)) == expected
            os._exit(0 if ok else 1)
        deadline = time.monotonic() + 30
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                failures.append(f"fork {n}: the child hung")
                status = 0
                break
            time.sleep(0.002)
        if done and os.waitstatus_to_exitcode(status) != 0:
            failures.append(f"fork {n}: the child ended with {os.waitstatus_to_exitcode(status)}")
    stop.set()
    for t in threads:
        t.join()
    return failures


if __name__ == "__main__":
    name, scale = sys.argv[1], float(sys.argv[2])
    problems = globals()[name](scale)
    for p in problems[:20]:
        print(p)
    sys.exit(1 if problems else 0)
