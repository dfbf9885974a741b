"""Timing for the benchmark: best-of-N per record, and side-by-side interleaved comparisons."""

import gc
import statistics
import time
from collections import deque


def ns_per_record(fn, records, repeats):
    best = float("inf")
    gc.collect()
    gc.disable()
    try:
        for _ in range(repeats):
            start = time.perf_counter_ns()
            for r in records:
                fn(r)
            best = min(best, (time.perf_counter_ns() - start) / len(records))
    finally:
        gc.enable()
    return best


def over(name, fn, records):
    """A contender for compare(): fn applied to every record, results dropped as they come."""
    def run():
        deque(map(fn, records), maxlen=0)

    return name, run, len(records)


def compare_by_kind(title, made, records, *, python_peers, tenth, rounds, ours):
    """Two interleaved tables of `made` ({name: function of one record}, ours first): ours against
    the peers written in compiled code, then against those written in Python (the names starting
    with one of `python_peers`). A Python peer's long run leaves the caches cold for whichever
    contender runs next, a cost that weighs most on the shortest run, so the two kinds are not
    mixed in one round. Contenders named with a prefix in `tenth` run over a tenth of the records."""
    def contender(name):
        return over(name, made[name], records[:len(records) // 10] if name.startswith(tenth) else records)

    compiled = [name for name in made if name == ours or not name.startswith(python_peers)]
    in_python = [ours] + [name for name in made if name.startswith(python_peers)]
    compare(f"{title}, against the compiled peers", [contender(n) for n in compiled], rounds=rounds, ours=ours)
    if len(in_python) > 1:
        compare(f"{title}, against the Python ones", [contender(n) for n in in_python], rounds=rounds, ours=ours)


def compare(title, contenders, *, rounds, ours, unit="record"):
    """Side by side, interleaved: every round runs each contender once, the order rotating from
    round to round, so a slow spell of the shared machine falls on all of them alike.

    contenders: list of (name, run, count), where run() does `count` units of work.
    Prints per contender the minimum and median ns per unit over the rounds, and against `ours`
    the ratio of minima, of medians, and the range of the per-round ratios.
    Returns {name: (min_ns, median_ns)}."""
    times = {name: [] for name, _, _ in contenders}
    gc.collect()
    gc.disable()
    try:
        for r in range(rounds):
            shift = r % len(contenders)
            for name, run, count in contenders[shift:] + contenders[:shift]:
                start = time.perf_counter_ns()
                run()
                times[name].append((time.perf_counter_ns() - start) / count)
    finally:
        gc.enable()
    base = times[ours]
    print(f"\n{title}  ({rounds} rounds, interleaved; ratios are peer time / ours)")
    print(f"{'':40} {'min ns/' + unit:>14} {'median':>10} {'x min':>7} {'x median':>9} {'x per round':>14}")
    result = {}
    for name, _, _ in contenders:
        t = times[name]
        lo, med = min(t), statistics.median(t)
        per_round = sorted(a / b for a, b in zip(t, base))
        result[name] = (lo, med)
        print(f"{name:40} {lo:14.0f} {med:10.0f} {lo / min(base):6.2f}x {med / statistics.median(base):8.2f}x"
              f" {per_round[0]:6.2f}-{per_round[-1]:.2f}x")
    return result
