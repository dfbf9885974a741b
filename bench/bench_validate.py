"""validate against the validators a Django developer would use instead, with the same
constraints, on valid records and on invalid ones (four errors in three fields)."""

import sys

import timing
import validate_peers

# Peers that take tens of microseconds a record run over a tenth of the records.
SLOW = ("DRF", "Django")


def functions(wanted=None):
    """{contender name: function of one record}, ours first; peers not installed,
    or not among `wanted` when it is given, are skipped."""
    from tevrin_core._native import validate

    schema = validate_peers.tevrin_schema()
    made = {"tevrin validate": lambda r: validate(r, schema)}
    for name, make in validate_peers.VALIDATORS.items():
        if wanted is not None and name not in wanted:
            continue
        try:
            made[name] = make()
        except ImportError as e:
            print(f"  (skipping {name}: {e})", file=sys.stderr)
    return made


def run(quick):
    n = 2_000 if quick else 10_000
    rounds = 9 if quick else 31
    made = functions()
    for valid in (True, False):
        data = validate_peers.records(n, valid)
        kind = "valid" if valid else "invalid (4 errors in 3 fields)"
        timing.compare_by_kind(f"validate: {n} different {kind} records of {len(data[0])} fields", made, data,
                               python_peers=SLOW, tenth=SLOW, rounds=rounds, ours="tevrin validate")
