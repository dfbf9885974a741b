"""The side-by-side benchmark: tevrin against the serializers and validators a Django developer
would use, on the same generated records, in one run; contenders are interleaved round by round
(bench/timing.py). `--quick` finishes in about a minute."""

import argparse
import sys

import bench_batch
import bench_django
import bench_many
import bench_serialize
import bench_validate
import bench_wide
import django_models


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="fewer records and rounds, about a minute")
    args = parser.parse_args()
    print(f"Python {sys.version.split()[0]}; ns per record (per field for wide records); ratios are peer time / ours")
    bench_serialize.run(args.quick)
    bench_validate.run(args.quick)
    bench_wide.run(args.quick)
    bench_many.run(args.quick)
    try:
        django_models.bench_model_schema(3 if args.quick else 7)
    except ImportError as e:
        print(f"  (skipping the model compile: {e})", file=sys.stderr)
    bench_django.run(args.quick)
    bench_batch.run(args.quick)


if __name__ == "__main__":
    main()
