"""The batch functions on the worker pool: the same results with one worker and with many,
several Python threads calling at once, and a pool that cannot start."""

import os
import random
import subprocess
import sys
import textwrap
import threading

import pytest

from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

# Inputs large enough that every pool step is cut into many chunks; seeded, so a child process
# rebuilds the same ones. The digest covers every bit of every float.
_WORKLOAD = textwrap.dedent(
    """
    import hashlib, random
    from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

    rng = random.Random(77)
    values = [rng.gauss(5.0, 3.0) for _ in range(300_000)]
    for i, special in zip(rng.sample(range(len(values)), 4000), [float("nan"), -0.0, 0.0, 1e300, 1e-3] * 800):
        values[i] = special
    finite = [v for v in values if v == v]
    records = [{"credit_score": rng.uniform(200, 900), "debt_to_income_ratio": rng.random(),
                "loan_amount": rng.choice([rng.uniform(0, 1e6), "2.5e5", None]), "age": rng.randint(18, 80),
                "interest_rate": rng.uniform(0, 20)} for _ in range(50_000)]
    names = ["".join(rng.choices("ab cé-1'Ωяअ", k=rng.randint(0, 130))) for _ in range(30_000)]
    ids = [f"{rng.randint(0, 10**8):08d}-{rng.randint(0, 9999):04d}"[: rng.choice([12, 13, 13])] for _ in range(50_000)]

    def hexed(x):
        return x.hex() if isinstance(x, float) else repr(x)

    out = [sorted((k, hexed(v)) for k, v in batch_stats(values).items()),
           sorted((k, hexed(v)) for k, v in batch_stats(finite).items()),
           [hexed(s) for s in compute_risk_batch(records)],
           validate_names_batch(names), validate_ids_batch(ids)]
    print(hashlib.sha256(repr(out).encode()).hexdigest())
    """
)


def _run(code, **env):
    environ = {k: v for k, v in os.environ.items() if k != "TEVRIN_NUM_THREADS"}
    environ.update(env)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120, env=environ)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_one_worker_and_many_give_identical_results():
    one = _run(_WORKLOAD, TEVRIN_NUM_THREADS="1")
    assert _run(_WORKLOAD) == one  # one worker per CPU
    assert _run(_WORKLOAD, TEVRIN_NUM_THREADS="3") == one


def test_several_python_threads_at_once():
    rng = random.Random(3)
    jobs = []
    for t in range(8):
        values = [rng.gauss(0, 1) for _ in range(30_000 + t)]
        records = [{"credit_score": rng.uniform(300, 850), "age": rng.randint(18, 70)} for _ in range(20_000)]
        names = [rng.choice(["John Smith", "Bob42", "Zoë Ångström", "x" * 121]) for _ in range(20_000)]
        ids = [rng.choice(["12345678-1234", "1234-5678"]) for _ in range(20_000)]
        expected = (batch_stats(values), compute_risk_batch(records), validate_names_batch(names),
                    validate_ids_batch(ids))
        jobs.append(((values, records, names, ids), expected))

    start = threading.Barrier(len(jobs))
    failures = []

    def work(inputs, expected):
        values, records, names, ids = inputs
        start.wait()
        for _ in range(5):
            got = (batch_stats(values), compute_risk_batch(records), validate_names_batch(names),
                   validate_ids_batch(ids))
            if got != expected:
                failures.append(got)

    threads = [threading.Thread(target=work, args=job) for job in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


_POOL_CANNOT_START = textwrap.dedent(
    """
    import resource
    from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

    values = [float(i % 97) for i in range(200_000)]
    records = [{"age": 40}] * 50_000
    names = ["John Smith"] * 50_000
    ids = ["12345678-1234"] * 50_000
    calls = [("stats", lambda: batch_stats(values)["median"]), ("risk", lambda: compute_risk_batch(records)[-1]),
             ("names", lambda: validate_names_batch(names)[-1]["valid"]), ("ids", lambda: validate_ids_batch(ids)[-1])]
    with open("/proc/self/statm") as f:
        used = int(f.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (used + (8 << 20), resource.RLIM_INFINITY))
    for name, call in calls:
        try:
            print(name, call())
        except BaseException as e:
            print(name, type(e).__name__, isinstance(e, Exception), str(e).startswith("The global thread pool has not been initialized."))
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    for name, call in calls:
        print(name, call())
    """
)


@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="address-space limit under a sanitizer")
def test_a_pool_that_cannot_start_raises_the_fault_and_the_lock_is_taken_back():
    lines = _run(_POOL_CANNOT_START, TEVRIN_NUM_THREADS="4").splitlines()
    assert lines == [
        "stats NativeFault False True",
        "risk NativeFault False True",
        "names NativeFault False True",
        "ids True",  # the ID check never uses the pool
        "stats 48.0",
        "risk 81.28323024272117",
        "names True",
        "ids True",
    ]
