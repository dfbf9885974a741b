"""The dicts every call returns are fresh, fully formed objects: followed by the cycle collector
when they hold containers, independent of each other and of the schema, and the same whether
they were filled straight in their tables or through the dict API (TEVRIN_DICT_STORAGE=api)."""

import decimal
import gc
import os
import pickle
import subprocess
import sys

import pytest

from random_records import ordered
from tevrin_core._native import Field, Schema, serialize, validate

Decimal = decimal.Decimal


class Sentinel:
    """Notes in `freed` when it is freed."""

    freed = []

    def __del__(self):
        Sentinel.freed.append(True)


def collected_in_a_cycle(make, inner):
    """Whether the cycle collector frees a fresh result of make() once nothing but a cycle holds
    it: the result -> the list inner(result) -> the result, with a Sentinel in that list."""
    Sentinel.freed.clear()

    def close_the_cycle():
        result = make()
        container = inner(result)
        container.append(result)
        container.append(Sentinel())

    close_the_cycle()
    gc.collect()
    return Sentinel.freed == [True]


LIST_SCHEMA = Schema({"n": Field(int), "items": Field(list)})


def test_a_serialized_dict_holding_a_list_is_collected_in_a_cycle():
    assert gc.is_tracked(serialize({"n": 1, "items": [1, 2]}, LIST_SCHEMA))
    assert collected_in_a_cycle(lambda: serialize({"n": 1, "items": [1, 2]}, LIST_SCHEMA), lambda d: d["items"])


def test_a_serialized_dict_of_atomic_values_is_left_to_reference_counting():
    assert not gc.is_tracked(serialize({"n": 1}, Schema({"n": Field(int)})))


@pytest.mark.parametrize("record", [{"n": 1, "items": [1]}, {"n": 1, "items": {}}], ids=["valid", "invalid"])
def test_validation_results_are_collected_in_a_cycle(record):
    assert gc.is_tracked(validate(record, LIST_SCHEMA))
    assert collected_in_a_cycle(lambda: validate(record, LIST_SCHEMA), lambda r: r["errors"])


def test_an_error_dict_holding_its_params_is_collected_in_a_cycle():
    schema = Schema({"s": Field(str, max_length=3)})
    error = validate({"s": "toolong"}, schema)["errors"][0]
    assert gc.is_tracked(error)
    del error

    def first_error():
        return validate({"s": "toolong"}, schema)["errors"][0]

    assert collected_in_a_cycle(first_error, lambda e: e["params"].setdefault("back", []))


LIMITED = Schema({
    "s": Field(str, max_length=3, min_length=2),
    "n": Field(int, min_value=0, max_value=9),
    "d": Field(Decimal, max_digits=4, decimal_places=1),
    "b": Field(bytes, max_length=2),
    "items": Field(list),
})
BAD = {"s": "toolong", "n": 99, "d": Decimal("123.45"), "b": b"xyz", "items": {}}


def test_results_share_no_mutable_object():
    first, second = validate(BAD, LIMITED), validate(BAD, LIMITED)
    assert first == second
    first["errors"][0]["params"]["length"] = "changed"
    first["errors"][0]["message"] = "changed"
    first["errors"].clear()
    first["valid_count"] = -1
    assert validate(BAD, LIMITED) == second
    out = serialize({"n": 1, "items": [1]}, LIST_SCHEMA)
    out["n"] = 2
    out["items"].append(2)
    assert serialize({"n": 1, "items": [1]}, LIST_SCHEMA) == {"items": [1], "n": 1}


# ---- both roads ---------------------------------------------------------------------------------

_WORKLOAD = r'''
import datetime, decimal, pickle, sys, uuid
from tevrin_core._native import Field, Schema, serialize, serialize_many, validate, validate_many
Decimal = decimal.Decimal

class Obj:
    def __init__(self, **values):
        self.__dict__.update(values)

wide = Schema({f"f{i}": Field([str, int, Decimal, bytes][i % 4], max_length=2) if i % 4 in (0, 3)
               else Field([str, int, Decimal, bytes][i % 4]) for i in range(40)})
wide_values = [dict((f"f{i}", ["abc", i, Decimal("1.5"), b"xyz"][i % 4]) for i in range(40)),
               dict((f"f{i}", [None, "x", 1, 2][i % 4]) for i in range(40))]
class Twin(str):
    """A key of the same text as another that the schema's dict keeps apart."""
    def __hash__(self):
        return 1
    def __eq__(self, other):
        return self is other
same_names = Schema({"a": Field(int), "b": Field(str), Twin("a"): Field(str, max_length=1)})
mixed = Schema({"name": Field(str, max_length=5), "when": Field(datetime.datetime), "key": Field(uuid.UUID),
                "meta": Field(dict), "tags": Field(list), "blob": Field(bytes), "price": Field(Decimal, max_digits=3)})
mixed_values = [
    {"name": "ok", "when": datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc),
     "key": uuid.UUID(int=7), "meta": {"b": 1, "a": [1, {"c": None}]}, "tags": ["x"], "blob": b"\x00\x01",
     "price": Decimal("9.99")},
    {"name": "far too long", "when": "not a datetime", "key": None, "meta": [], "tags": {}, "blob": b"",
     "price": Decimal("1234")},
]
calls = []
for schema, values in ((wide, wide_values), (mixed, mixed_values)):
    for v in values:
        for record in (v, Obj(**v), {k: v[k] for k in reversed(list(v))}):
            for call in (validate, serialize):
                try:
                    calls.append(call(record, schema))
                except Exception as e:
                    calls.append((type(e).__name__, str(e)))
    objects = [Obj(**v) for v in values]
    for call in (validate_many, serialize_many):
        for items in (values, objects):
            try:
                calls.append(call(items, schema))
            except Exception as e:
                calls.append((type(e).__name__, str(e)))
for record in ({"a": 1, "b": "x"}, {"a": "long", "b": "x"}):
    try:
        calls.append(validate(record, same_names))
        calls.append(serialize(record, same_names))
    except Exception as e:
        calls.append((type(e).__name__, str(e)))
sys.stdout.buffer.write(pickle.dumps(calls))
'''


def _workload(**env):
    done = subprocess.run([sys.executable, "-c", _WORKLOAD], capture_output=True, timeout=120,
                          env=dict(os.environ, **env))
    assert done.returncode == 0, done.stderr.decode()
    return pickle.loads(done.stdout)


def test_every_call_gives_the_same_dicts_in_place_and_through_the_dict_api():
    in_place, through_api = _workload(TEVRIN_DICT_STORAGE="required"), _workload(TEVRIN_DICT_STORAGE="api")
    assert len(in_place) > 30
    assert sum(isinstance(r, dict) and r.get("is_valid") is False for r in in_place) >= 4
    assert ordered(in_place) == ordered(through_api)
