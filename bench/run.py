"""The side-by-side benchmark: tevrin against the serializers a Django developer would use,
on the same generated records, in one run. `--quick` finishes in well under 30 seconds."""

import argparse
import sys

import django_models
import peers
import records as rec
import timing
import validate_peers


def bench_serialize(n, repeats, with_containers):
    from tevrin_core._native import serialize

    data = rec.make_records(n, with_containers)
    one = data[:1]
    schema = rec.tevrin_schema(with_containers)
    candidates = [("tevrin serialize", lambda r: serialize(r, schema)), ("plain Python function", rec.plain_python),
                  ("dict(record) (floor)", dict)]
    for name, make in peers.PEERS.items():
        try:
            candidates.insert(-1, (name, make(with_containers)))
        except ImportError as e:
            print(f"  (skipping {name}: {e})", file=sys.stderr)
    rows = []
    for name, fn in candidates:
        many = timing.ns_per_record(fn, data, repeats)
        single = timing.ns_per_record(fn, one * 200, repeats)
        rows.append((name, single, many))
    what = "with list and dict fields" if with_containers else "scalar fields"
    timing.print_table(f"serialize: {n} records of {len(data[0])} {what}", rows, "tevrin serialize")


def bench_validate(n, repeats):
    from tevrin_core._native import validate

    schema = validate_peers.tevrin_schema()
    for valid in (True, False):
        data = validate_peers.records(n, valid)
        candidates = [("tevrin validate", lambda r: validate(r, schema))]
        for name, make in validate_peers.VALIDATORS.items():
            try:
                candidates.append((name, make()))
            except ImportError as e:
                print(f"  (skipping {name}: {e})", file=sys.stderr)
        rows = []
        for name, fn in candidates:
            count = n if "DRF" not in name and "form" not in name else max(n // 10, 1)
            many = timing.ns_per_record(fn, data[:count], repeats)
            single = timing.ns_per_record(fn, data[:1] * 200, repeats)
            rows.append((name, single, many))
        kind = "valid" if valid else "invalid (3 errors)"
        timing.print_table(f"validate: {n} {kind} records of {len(data[0])} fields", rows, "tevrin validate")


def bench_wide(repeats):
    import time

    from tevrin_core._native import Field, Schema, validate

    print("\nvalidate: wide records, sequential road (127 fields at a time) vs one call (parallel from 128)")
    print(f"{'fields':>8} {'one call us':>12} {'in 127-field parts us':>22}")
    for n in (128, 1000, 10000):
        fields = {f"f{i}": Field(int, min_value=0) for i in range(n)}
        record = {f"f{i}": i for i in range(n)}
        whole = Schema(fields)
        names = list(fields)
        parts = [(Schema({k: fields[k] for k in names[i:i + 127]}), {k: record[k] for k in names[i:i + 127]})
                 for i in range(0, n, 127)]
        best_whole = best_parts = float("inf")
        for _ in range(repeats * 3):
            t = time.perf_counter_ns()
            validate(record, whole)
            best_whole = min(best_whole, time.perf_counter_ns() - t)
            t = time.perf_counter_ns()
            for s, r in parts:
                validate(r, s)
            best_parts = min(best_parts, time.perf_counter_ns() - t)
        print(f"{n:8} {best_whole / 1000:12.1f} {best_parts / 1000:22.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="fewer repeats, well under 30 seconds")
    args = parser.parse_args()
    n = 2_000 if args.quick else 10_000
    repeats = 3 if args.quick else 7
    print(f"Python {sys.version.split()[0]}; best of {repeats} runs; ratios are peer time / tevrin time")
    bench_serialize(n, repeats, with_containers=False)
    bench_serialize(n, repeats, with_containers=True)
    bench_validate(n, repeats)
    bench_wide(repeats)
    try:
        django_models.bench_model_schema(repeats)
    except ImportError as e:
        print(f"  (skipping the model compile: {e})", file=sys.stderr)


if __name__ == "__main__":
    main()
