"""Instructions per record under callgrind, for ours and the fastest peers: validate on the
valid and the invalid records, serialize on both serialize records.

Each contender runs in two child processes that differ only in how many records they handle
(the same records, made the same way); the difference of their instruction totals divided by
the difference of the counts is the cost of one record, free of start-up and imports.

    python callgrind.py [--jobs N] [workload ...]
"""

import argparse
import gc
import os
import re
import subprocess
import sys
from collections import deque
from concurrent.futures import ThreadPoolExecutor

import bench_serialize
import bench_validate
import records as rec
import validate_peers

FEW, MANY = 200, 1200
# Every contender is called through a small Python function; this row shows what that costs.
NOTHING = "(a Python function doing nothing)"

WORKLOADS = {
    "validate-valid": "validate: valid record, 10 fields",
    "validate-invalid": "validate: invalid record, 4 errors in 3 fields",
    "serialize-scalar": "serialize: 11 scalar fields",
    "serialize-containers": "serialize: 13 fields, a list and a dict among them",
}
CONTENDERS = {
    "validate-valid": ["tevrin validate", "msgspec.convert (Struct, Meta)", "pydantic validate_python"],
    "validate-invalid": ["tevrin validate", "msgspec.convert (Struct, Meta)", "pydantic validate_python"],
    "serialize-scalar": ["tevrin serialize", "msgspec.to_builtins", "pydantic dump_python(json)",
                         "dict(record) (floor)"],
    "serialize-containers": ["tevrin serialize", "msgspec.to_builtins", "pydantic dump_python(json)",
                             "dict(record) (floor)"],
}


def function(workload, name):
    """The records of `workload` and the function of one record of contender `name`."""
    if workload.startswith("validate"):
        data = validate_peers.records(MANY, workload == "validate-valid")
        return data, bench_validate.functions(wanted=[name])[name]
    with_containers = workload == "serialize-containers"
    return rec.make_records(MANY, with_containers), bench_serialize.functions(with_containers, wanted=[name])[name]


def child(workload, name, count):
    data, fn = (validate_peers.records(MANY), lambda r: None) if name == NOTHING else function(workload, name)
    gc.disable()  # as in the timed benchmark
    deque(map(fn, data[:count]), maxlen=0)


def instructions(workload, name, count):
    """The instruction total of one child run."""
    env = dict(os.environ, PYTHONHASHSEED="0")
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", sys.executable, __file__, "--child",
           workload, name, str(count)]
    done = subprocess.run(cmd, env=env, capture_output=True, text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
    found = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    if done.returncode != 0 or not found:
        raise RuntimeError(f"{workload} / {name}: callgrind run failed:\n{done.stderr[-2000:]}")
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", nargs=3, metavar=("WORKLOAD", "CONTENDER", "COUNT"), help=argparse.SUPPRESS)
    parser.add_argument("--jobs", type=int, default=4, help="callgrind runs at once (default 4)")
    parser.add_argument("workloads", nargs="*", help=f"some of {', '.join(WORKLOADS)} (default: all)")
    args = parser.parse_args()
    unknown = set(args.workloads) - set(WORKLOADS)
    if unknown:
        parser.error(f"unknown workloads: {', '.join(sorted(unknown))}")
    args.workloads = args.workloads or list(WORKLOADS)
    if args.child:
        workload, name, count = args.child
        child(workload, name, int(count))
        return
    names = {w: CONTENDERS[w] + [NOTHING] for w in args.workloads}
    runs = [(w, name, count) for w in args.workloads for name in names[w] for count in (FEW, MANY)]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        totals = dict(zip(runs, pool.map(lambda run: instructions(*run), runs)))
    for w in args.workloads:
        print(f"\n{WORKLOADS[w]}  (instructions per record under callgrind; ratios are peer / ours)")
        per = {name: (totals[(w, name, MANY)] - totals[(w, name, FEW)]) / (MANY - FEW) for name in names[w]}
        ours = per[names[w][0]]
        for name, ir in per.items():
            print(f"{name:40} {ir:10.0f} {ir / ours:7.2f}x")


if __name__ == "__main__":
    main()
