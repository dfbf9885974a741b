"""The side-by-side benchmark: tevrin against the serializers a Django developer would use,
on the same generated records, in one run. `--quick` finishes in well under 30 seconds."""

import argparse
import sys

import peers
import records as rec
import timing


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="fewer repeats, well under 30 seconds")
    args = parser.parse_args()
    n = 10_000
    repeats = 3 if args.quick else 7
    print(f"Python {sys.version.split()[0]}; best of {repeats} runs; ratios are peer time / tevrin time")
    bench_serialize(n, repeats, with_containers=False)
    bench_serialize(n, repeats, with_containers=True)


if __name__ == "__main__":
    main()
