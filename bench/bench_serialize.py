"""serialize against the serializers a Django developer would use instead, on the same
generated records: the scalar record, and the same with a list and a dict field."""

import sys

import peers
import records as rec
import timing

# Peers that take tens of microseconds a record run over a tenth of the records.
SLOW = ("DRF", "marshmallow")


def functions(with_containers, wanted=None):
    """{contender name: function of one record}, ours first; peers not installed,
    or not among `wanted` when it is given, are skipped."""
    from tevrin_core._native import serialize

    schema = rec.tevrin_schema(with_containers)
    made = {"tevrin serialize": lambda r: serialize(r, schema)}
    for name, make in peers.PEERS.items():
        if wanted is not None and name not in wanted:
            continue
        try:
            made[name] = make(with_containers)
        except ImportError as e:
            print(f"  (skipping {name}: {e})", file=sys.stderr)
    made["plain Python function"] = rec.plain_python
    made["dict(record) (floor)"] = dict
    return made


def run(quick):
    n = 2_000 if quick else 10_000
    rounds = 9 if quick else 31
    for with_containers in (False, True):
        data = rec.make_records(n, with_containers)
        what = "with a list and a dict field" if with_containers else "scalar fields"
        timing.compare_by_kind(f"serialize: {n} different records of {len(data[0])} {what}", functions(with_containers),
                               data, python_peers=SLOW + ("plain Python",), tenth=SLOW, rounds=rounds,
                               ours="tevrin serialize")
