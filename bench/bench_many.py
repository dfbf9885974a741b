"""Lists in one call: serialize_many and validate_many on the benchmark records, against a
comprehension of single serialize/validate calls and the list adapters of msgspec and pydantic."""

import datetime
import decimal
import sys
import uuid
from typing import Annotated

import peers
import records as rec
import timing
import validate_peers

Decimal = decimal.Decimal


def _msgspec_validator():
    import msgspec

    record_list = list[validate_peers.msgspec_record()]  # no digit limits for Decimal; stops at the first error

    def run(data):
        try:
            msgspec.convert(data, record_list)
        except msgspec.ValidationError:
            pass

    return run


def _pydantic_validator():
    import pydantic

    adapter = pydantic.TypeAdapter(list[validate_peers.pydantic_record()])

    def run(data):
        try:
            adapter.validate_python(data)
        except pydantic.ValidationError:
            pass

    return run


def _pydantic_serializer():
    import pydantic

    adapter = pydantic.TypeAdapter(list[peers.pydantic_record(with_containers=False)])
    return lambda data: adapter.dump_python(data, mode="json")


def _msgspec_serializer():
    import msgspec

    return msgspec.to_builtins


def _with_peers(contenders, data, peers):
    for name, make in peers:
        try:
            fn = make()
        except ImportError as e:
            print(f"  (skipping {name}: {e})", file=sys.stderr)
            continue
        contenders.append((name, lambda fn=fn: fn(data), len(data)))
    return contenders


def bench_serialize_many(n, rounds):
    from tevrin_core._native import serialize, serialize_many

    data = rec.make_records(n)
    schema = rec.tevrin_schema()
    contenders = [
        ("tevrin serialize_many(list)", lambda: serialize_many(data, schema), n),
        ("[serialize(r) for r in list]", lambda: [serialize(r, schema) for r in data], n),
    ]
    _with_peers(contenders, data, [("msgspec.to_builtins(list)", _msgspec_serializer),
                                   ("pydantic list adapter dump_python(json)", _pydantic_serializer)])
    return timing.compare(f"serialize_many: {n} records of {len(data[0])} fields", contenders, rounds=rounds,
                          ours="tevrin serialize_many(list)")


def bench_validate_many(n, rounds):
    from tevrin_core._native import validate, validate_many

    schema = validate_peers.tevrin_schema()
    results = {}
    for valid in (True, False):
        data = validate_peers.records(n, valid)
        contenders = [
            ("tevrin validate_many(list)", lambda: validate_many(data, schema), n),
            ("[validate(r) for r in list]", lambda: [validate(r, schema) for r in data], n),
        ]
        _with_peers(contenders, data, [("msgspec.convert(list[Struct])", _msgspec_validator),
                                       ("pydantic list adapter validate_python", _pydantic_validator)])
        kind = "valid" if valid else "invalid (3 fields failing, 4 errors)"
        results[valid] = timing.compare(f"validate_many: {n} {kind} records of {len(data[0])} fields", contenders,
                                        rounds=rounds, ours="tevrin validate_many(list)")
    return results


def run(quick: bool):
    n = 2_000 if quick else 10_000
    rounds = 5 if quick else 15
    bench_serialize_many(n, rounds)
    bench_validate_many(n, rounds)


if __name__ == "__main__":
    run("--quick" in sys.argv)
