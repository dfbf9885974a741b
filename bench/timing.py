"""Best-of-N timing of a per-record callable, in nanoseconds per record."""

import gc
import time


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


def print_table(title, rows, ours):
    """rows: (name, ns at 1 record, ns at N records); ratios are against `ours`."""
    print(f"\n{title}")
    print(f"{'':34} {'ns/rec (1)':>12} {'ns/rec (many)':>13} {'x ours (many)':>13}")
    base = dict((n, many) for n, _, many in rows)[ours]
    for name, one, many in rows:
        ratio = many / base if base else float("nan")
        print(f"{name:34} {one:12.0f} {many:13.0f} {ratio:12.2f}x")
