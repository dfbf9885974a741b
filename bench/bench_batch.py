"""The batch functions side by side with what a Python developer would write instead, on 1M
items (20k with --quick): batch_stats against `statistics` and numpy (the list-to-array
conversion included), compute_risk_batch against a plain loop with `math`, validate_ids_batch
against a compiled `re.fullmatch`, validate_names_batch against a plain loop.

Each table is printed twice: with one worker per CPU (this process) and with one worker
(a child process run with TEVRIN_NUM_THREADS=1). For the pool functions the share of the call
during which the interpreter lock is held (reading the list, building the result) is measured
by a Python thread that counts while the lock is free."""

import argparse
import math
import os
import random
import re
import statistics
import subprocess
import sys
import threading
import time

import timing

from tevrin_core._native import batch_stats, compute_risk_batch, validate_ids_batch, validate_names_batch

FIRST = ["John", "Anne-Marie", "José", "Zoë", "Li", "Oluwaseun", "Åsa", "Mary Jane", "Renée", "Dmitri"]
LAST = ["Smith", "García", "O'Neil", "Dubois", "Ångström", "Nakamura", "Petrov", "van der Berg", "Müller"]


def make_values(n, rng):
    return [rng.gauss(100.0, 15.0) for _ in range(n)]


def make_records(n, rng):
    return [{"credit_score": rng.uniform(300, 850), "debt_to_income_ratio": rng.random(),
             "loan_amount": rng.uniform(1_000, 500_000), "age": rng.randint(18, 80),
             "interest_rate": rng.uniform(1, 15)} for _ in range(n)]


def make_ids(n, rng):
    ids = [f"{rng.randrange(10**8):08d}-{rng.randrange(10**4):04d}" for _ in range(n)]
    for i in range(0, n, 10):
        ids[i] = ids[i][:-1]  # one in ten malformed
    return ids


def make_names(n, rng):
    names = [f"{rng.choice(FIRST)} {rng.choice(LAST)}" for _ in range(n)]
    for i in range(0, n, 20):
        names[i] = names[i].replace(" ", "") + "2"
    return names


def statistics_stats(values):
    return {"mean": statistics.fmean(values), "median": statistics.median(values),
            "stdev": statistics.pstdev(values), "min": min(values), "max": max(values), "count": len(values)}


def numpy_stats(values):
    import numpy as np

    a = np.array(values, dtype=np.float64)
    return {"mean": float(a.mean()), "median": float(np.median(a)), "stdev": float(a.std()),
            "min": float(a.min()), "max": float(a.max()), "count": len(a)}


def plain_risk(records):
    out = []
    for r in records:
        cs = float(r.get("credit_score", 500.0))
        dti = float(r.get("debt_to_income_ratio", 0.3))
        loan = float(r.get("loan_amount", 100000.0))
        age = float(r.get("age", 30.0))
        rate = float(r.get("interest_rate", 5.0))
        raw = (100 - cs / 10 + 50 * dti + 2 * math.log(loan + 1) - (5.0 if age >= 25 else 0.0) + 0.5 * rate
               - 0.3 * math.sqrt(max(cs - 300, 0.0)))
        out.append(0.0 if raw < 0 else 100.0 if raw > 100 else raw)
    return out


ID_PATTERN = re.compile(r"\d{8}-\d{4}")


def re_ids(ids):
    return [ID_PATTERN.fullmatch(s) is not None for s in ids]


def plain_names(names):
    out = []
    for name in names:
        errors = []
        if len(name) > 120:
            errors.append("exceeds 120 characters")
        if " " not in name:
            errors.append("must contain a space")
        if any("0" <= c <= "9" for c in name):
            errors.append("must not contain digits")
        if any(not (c == " " or c == "-" or "0" <= c <= "9" or c.isalpha()) for c in name):
            errors.append("contains invalid characters")
        out.append({"valid": not errors, "errors": errors})
    return out


def lock_held_share(call, rounds):
    """The share of `call`'s time during which this thread holds the interpreter lock: a second
    thread counts while the lock is free, against its rate when it runs alone."""
    stop = threading.Event()
    counter = [0]

    def spin():
        n = 0
        while not stop.is_set():
            n += 1
            if n % 64 == 0:
                counter[0] = n
        counter[0] = n

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # hand the lock back quickly once the call wants it again
    spinner = threading.Thread(target=spin, daemon=True)
    spinner.start()
    try:
        time.sleep(0.05)
        c0, t0 = counter[0], time.perf_counter()
        time.sleep(0.2)
        alone_rate = (counter[0] - c0) / (time.perf_counter() - t0)
        shares = []
        for _ in range(rounds):
            c0, t0 = counter[0], time.perf_counter()
            call()
            elapsed = time.perf_counter() - t0
            free = (counter[0] - c0) / alone_rate
            shares.append(min(max(1.0 - free / elapsed, 0.0), 1.0))
    finally:
        stop.set()
        spinner.join()
        sys.setswitchinterval(old)
    return statistics.median(shares)


def bench(n, rounds, label):
    rng = random.Random(1)
    values, records, ids, names = make_values(n, rng), make_records(n, rng), make_ids(n, rng), make_names(n, rng)
    print(f"\n==== batch functions, {n} items, {label} ====")
    result = {}

    stats_peers = [("tevrin batch_stats", lambda: batch_stats(values), n),
                   ("statistics (fmean, median, pstdev, min, max)", lambda: statistics_stats(values), n)]
    try:
        import numpy  # noqa: F401

        stats_peers.insert(1, ("numpy (np.array + mean/median/std/...)", lambda: numpy_stats(values), n))
    except ImportError as e:
        print(f"  (skipping numpy: {e})", file=sys.stderr)
    result["batch_stats"] = timing.compare(f"batch_stats: {n} floats", stats_peers, rounds=rounds,
                                           ours="tevrin batch_stats", unit="value")
    result["compute_risk_batch"] = timing.compare(
        f"compute_risk_batch: {n} records",
        [("tevrin compute_risk_batch", lambda: compute_risk_batch(records), n),
         ("plain loop with math", lambda: plain_risk(records), n)],
        rounds=rounds, ours="tevrin compute_risk_batch")
    result["validate_ids_batch"] = timing.compare(
        f"validate_ids_batch: {n} IDs",
        [("tevrin validate_ids_batch", lambda: validate_ids_batch(ids), n),
         ("compiled re.fullmatch", lambda: re_ids(ids), n)],
        rounds=rounds, ours="tevrin validate_ids_batch", unit="id")
    result["validate_names_batch"] = timing.compare(
        f"validate_names_batch: {n} names",
        [("tevrin validate_names_batch", lambda: validate_names_batch(names), n),
         ("plain loop", lambda: plain_names(names), n)],
        rounds=rounds, ours="tevrin validate_names_batch", unit="name")

    print("\nshare of the call with the interpreter lock held (reading the list, building the result):")
    for name, call in [("batch_stats", lambda: batch_stats(values)), ("compute_risk_batch", lambda: compute_risk_batch(records)),
                       ("validate_names_batch", lambda: validate_names_batch(names))]:
        print(f"  {name:24} {lock_held_share(call, max(rounds, 3)) * 100:5.1f}%")
    print("  validate_ids_batch       100.0% (runs on the calling thread by design)")
    return result


def run(quick: bool):
    n = 20_000 if quick else 1_000_000
    rounds = 3 if quick else 5
    bench(n, rounds, f"all workers (one per CPU, {os.cpu_count()} CPUs)")
    env = {**os.environ, "TEVRIN_NUM_THREADS": "1"}
    args = [sys.executable, os.path.abspath(__file__), "--single-worker"] + (["--quick"] if quick else [])
    subprocess.run(args, env=env, check=True, cwd=os.path.dirname(os.path.abspath(__file__)))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--single-worker", action="store_true", help="the part run in a TEVRIN_NUM_THREADS=1 child")
    args = parser.parse_args()
    if args.single_worker:
        bench(20_000 if args.quick else 1_000_000, 3 if args.quick else 5, "one worker (TEVRIN_NUM_THREADS=1)")
    else:
        run(args.quick)
