"""Random schemas and records for the property tests, hostile ones included.

A plan is plain data (field declarations, then records as one value plan per field), so
hypothesis can shrink it, a child process can run it (`run_plan`), and a failure can be
replayed from its printed form. Live objects (hostile ones with methods that raise, mutate the
record or run `__del__`) are made from a plan only in the process that runs it.

Value plans:
    ("missing",)                  the key or attribute is absent
    ("value", v)                  v as it is: an exact value of the field's type, read without loss
    ("odd", v)                    v as it is: a value of another type, or one the readers refuse
    ("general", v)                v as an instance of a subclass (the general road)
    ("hostile", kind, action, v)  an object standing for v whose hook runs `action` first
Hostile kinds: "hook" (the method the general road calls: __str__, isoformat, __index__,
__float__, items() of a JSON dict, the items of a byte sequence), "key" (the record's key is a
str subclass whose __eq__, called by the lookup, acts), "dies" (a subclass value whose
__del__ runs the action when the record drops it), "tzname" (an exact datetime whose fixed-offset
timezone is named by a str subclass whose __del__ runs the action). Actions: "raise", "clear"
(empty the record), "refresh" (replace every value by a new, tame copy, freeing the old ones),
"pop" (remove the last declared field). A plan may also plant a key in sys.modules or json's
dict whose hash collides with a module or function name that a lookup reads, and whose
__eq__ runs an action.
"""

import base64
import datetime
import decimal
import importlib
import math
import pickle
import sys
import uuid

from general_road import general_road, same_value_as
from tevrin_core._native import Field, Schema, serialize, validate

Decimal = decimal.Decimal

TYPES = {"str": str, "int": int, "float": float, "bool": bool, "Decimal": Decimal, "datetime": datetime.datetime,
         "date": datetime.date, "time": datetime.time, "UUID": uuid.UUID, "list": list, "dict": dict, "bytes": bytes}
FORMS = ("dict", "reversed_dict", "object", "dict_subclass", "subclass_keys")
ACTIONS = ("raise", "clear", "refresh", "pop")
# The names the straight road looks up (in sys.modules, or "module:name" in a module's dict),
# with the field types whose values make it look.
PLANT_TARGETS = {"uuid": ("UUID",), "uuid:UUID": ("UUID",), "_decimal": ("Decimal",), "_decimal:Decimal": ("Decimal",),
                 "_datetime": ("datetime", "date", "time"), "_datetime:datetime_CAPI": ("datetime", "date", "time"),
                 "json": ("list", "dict"), "json:dumps": ("list", "dict")}
# Every error a record can bring: conversion errors, parse errors, the hostile methods' own.
EXPECTED_ERRORS = (TypeError, ValueError, OverflowError, AttributeError)
RESULT_KEYS = ["valid_count", "error_count", "is_valid", "errors"]
ERROR_KEYS = ["field", "message", "code", "params"]
CODES = {"max_length", "min_length", "min_value", "max_value", "max_digits", "max_decimal_places", "invalid"}


class HostileError(Exception):
    pass


# ---- live records ---------------------------------------------------------------------------

class Box:
    """The record a hostile hook works on: the one whose call is running, so a hook that runs late
    (a __del__ of an object from an earlier record) acts on the current record. Hooks act only
    while the box is armed."""

    def __init__(self):
        self.record = None
        self.armed = False
        self.names = []
        self.tame = {}


CURRENT = Box()


def act(action):
    box = CURRENT
    if not box.armed:
        return
    record = box.record
    target = record if isinstance(record, dict) else vars(record)
    if action == "raise":
        raise HostileError("hostile hook")
    box.armed = False  # the action's own lookups may meet hostile keys
    try:
        if action == "clear":
            target.clear()
        elif action == "refresh":
            for name in box.names:  # in declaration order, whatever the record's own order
                if name in target:
                    target[name] = box.tame[name]()
        elif action == "pop" and box.names:
            target.pop(box.names[-1], None)
    finally:
        box.armed = True


def _hook(method, answer, action):
    """An object whose `method` runs `action`, then returns answer()."""
    def hook(self, *args):
        act(action)
        return answer()
    return type("Hooked", (), {method: hook})()


def _hooked(value, action):
    """An object that is not of value's type but converts to it through the hook the general
    road calls, running `action` first."""
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, int):
        return _hook("__index__", lambda: value, action)
    if isinstance(value, float):
        return _hook("__float__", lambda: value, action)
    if isinstance(value, (datetime.date, datetime.time)):
        return _hook("isoformat", value.isoformat, action)
    if isinstance(value, (Decimal, uuid.UUID)):
        return _hook("__str__", lambda: str(value), action)
    if isinstance(value, dict):
        class Items(dict):
            def items(self):
                act(action)
                return dict.items(self)
        return Items(value)
    if isinstance(value, (bytes, bytearray)):
        class Octets:
            def __len__(self):
                return len(value)

            def __getitem__(self, i):
                act(action)
                return value[i]
        return Octets()
    return value  # str, list: no hook of theirs is called


def _dying(value, action):
    sub = general_road(value)
    if sub is value:
        return value

    class Dying(type(sub)):
        def __del__(self):
            act(action)

    return same_value_as(Dying, sub)


def _tz_named(value, action):
    if not isinstance(value, datetime.datetime):
        return value

    class Name(str):
        def __del__(self):
            act(action)

    offset = value.utcoffset() or datetime.timedelta(minutes=1)
    return value.replace(tzinfo=datetime.timezone(offset, Name("hostile")))


def fresh(value):
    """A new object equal to value, so that the record holds the only reference to it and
    dropping it from the record frees it."""
    return pickle.loads(pickle.dumps(value))


class SubKey(str):
    pass


def _hostile_key(name, action):
    """A dict key equal to `name` whose __eq__, called by a lookup of the name, acts first."""
    class Key(str):
        def __hash__(self):
            return str.__hash__(self)

        def __eq__(self, other):
            act(action)
            return str.__eq__(self, other)

    return Key(name)


def make_value(plan):
    kind = plan[0]
    if kind in ("value", "odd"):
        return fresh(plan[1])
    if kind == "general":
        return general_road(fresh(plan[1]))
    _, how, action, value = plan
    if how == "key":
        return fresh(value)  # the key is the hostile part (make_record)
    return {"hook": _hooked, "dies": _dying, "tzname": _tz_named}[how](fresh(value), action)


def tame(plan):
    return ("value", plan[3]) if plan[0] == "hostile" else plan


class Record:
    pass


class DictSubclass(dict):
    def __getitem__(self, key):
        raise AssertionError("a dict subclass is read from its own storage")


def make_record(names, value_plans, form):
    """The live record, and what its hostile values' actions need: (record, names, tame copies)."""
    entries = [(n, p) for n, p in zip(names, value_plans) if p[0] != "missing"]
    tame_copies = {n: (lambda p=p: make_value(tame(p))) for n, p in entries}
    if form == "reversed_dict":
        entries.reverse()
    def key(name, plan):
        if form == "object":
            return name
        if plan[0] == "hostile" and plan[1] == "key":
            return _hostile_key(name, plan[2])
        return SubKey(name) if form == "subclass_keys" else name

    values = [(key(n, p), make_value(p)) for n, p in entries]
    if form == "object":
        record = Record()
        for n, v in values:
            setattr(record, n, v)
    elif form == "dict_subclass":
        record = DictSubclass(values)
    else:
        record = dict(values)
    return record, list(names), tame_copies


def make_schema(fields):
    return Schema({name: Field(TYPES[type_name], nullable=nullable, default=default, **limits)
                   for name, type_name, limits, nullable, default in fields})


def plant(target, action):
    """A key in sys.modules (or a module's dict) whose hash is that of the name looked up, so
    that a lookup of that name compares with it and runs its __eq__. Done in a child that exits
    afterwards."""
    module, _, name = target.rpartition(":")
    where = vars(importlib.import_module(module)) if module else sys.modules

    class Colliding(str):
        def __hash__(self):
            return hash(name)

        def __eq__(self, other):
            act(action)
            return False

    # Planted ahead of the real entry in its probe sequence (the real one is put back after it),
    # so that a lookup of the real name meets the planted key first.
    real = where.pop(name, None)
    where[Colliding("planted")] = None
    if real is not None:
        where[name] = real


# ---- running a plan ---------------------------------------------------------------------------

def outcome(call, built, schema):
    """("ok", result) or ("raised", exception type name, text) of call(record, schema) for a
    record from make_record; hostile hooks act on that record meanwhile."""
    record, CURRENT.names, CURRENT.tame = built
    CURRENT.record = record
    CURRENT.armed = True
    try:
        return ("ok", call(record, schema))
    except EXPECTED_ERRORS + (HostileError,) as e:
        return ("raised", type(e).__name__, str(e))
    except BaseException as e:  # noqa: BLE001 - a fault exception, SystemError...: reported as such
        return ("unexpected", type(e).__name__, str(e))
    finally:
        CURRENT.armed = False
        CURRENT.record = CURRENT.tame = None


def run_plan(plan):
    """Every record of the plan, in order, through validate and serialize (and, when the record
    is steady, in every form and with its values on the general road). Returns one entry
    per record: {form: (validate outcome, serialize outcome)}."""
    fields = plan["fields"]
    names = [f[0] for f in fields]
    schema = make_schema(fields)
    planted = plan.get("plant")
    if planted:
        plant(*planted)
    # Hooks that run late (a zone freed when a later call evicts it from the per-thread cache)
    # may act on any later record, so only plans without them have one outcome per record.
    steady = steady_plan(plan)
    results = []
    for value_plans in plan["records"]:
        per_form = {}
        # Keys of an object's attributes are plain names, so hostile keys need a dict.
        keyed = any(p[0] == "hostile" and p[1] == "key" for p in value_plans)
        for form in [f for f in FORMS if not (keyed and f == "object")] if steady else ("dict",):
            per_form[form] = tuple(outcome(call, make_record(names, value_plans, form), schema)
                                   for call in (validate, serialize))
        if steady and all(p[0] != "general" for p in value_plans):
            general = [("general", p[1]) if p[0] == "value" else p for p in value_plans]
            per_form["general"] = tuple(outcome(call, make_record(names, general, "dict"), schema)
                                        for call in (validate, serialize))
        results.append(per_form)
    return results


def steady_plan(plan):
    """Whether each record has one outcome whatever form it takes and whatever ran before it:
    not so with planted keys (met by the first lookup only) or zones whose names run code
    when the cache drops them."""
    return not plan.get("plant") and all(p[0] != "hostile" or p[1] != "tzname"
                                         for value_plans in plan["records"] for p in value_plans)


def plan_script(plan):
    """A script that replays the plan in a fresh interpreter (run it from tests/core)."""
    return ("from random_records import run_plan\n"
            f"print(run_plan({plan!r}))\n")


# ---- what a correct outcome is ----------------------------------------------------------------

def ordered(value):
    """`value` with every dict as its list of items, so that comparing two outcomes compares the
    order of their keys too."""
    if isinstance(value, dict):
        return [(k, ordered(v)) for k, v in value.items()]
    if isinstance(value, (list, tuple)):
        return [ordered(v) for v in value]
    return value


def check_shapes(names, validated, serialized):
    """The documented result shapes, or an allowed exception; never an unexpected one."""
    for result in (validated, serialized):
        assert result[0] != "unexpected", f"unexpected exception {result[1]}: {result[2]}"
    if validated[0] == "ok":
        check_validation_dict(names, validated[1])
    if serialized[0] == "ok":
        out = serialized[1]
        assert type(out) is dict
        expected_keys = sorted(set(names), key=lambda k: k.encode("utf-8"))
        assert list(out) == expected_keys
        for value in out.values():
            check_json_compatible(value)


def check_validation_dict(names, result):
    assert type(result) is dict and list(result) == RESULT_KEYS
    assert type(result["valid_count"]) is int and type(result["error_count"]) is int
    assert type(result["is_valid"]) is bool and type(result["errors"]) is list
    errors = result["errors"]
    assert result["error_count"] == len(errors)
    assert result["is_valid"] == (not errors)
    assert result["valid_count"] == max(0, len(names) - len({e["field"] for e in errors}))
    positions = []
    for error in errors:
        assert type(error) is dict and list(error) == ERROR_KEYS
        assert all(type(error[k]) is str for k in ERROR_KEYS[:3]) and type(error["params"]) is dict
        assert all(type(k) is str and type(v) is str for k, v in error["params"].items())
        assert error["code"] in CODES
        positions.append(names.index(error["field"]))
    assert positions == sorted(positions), "errors are not in field order"


def check_json_compatible(value, depth=0):
    assert depth < 200
    if value is None or type(value) in (bool, int, str):
        return
    if type(value) is float:
        assert math.isfinite(value)
    elif type(value) is list:
        for item in value:
            check_json_compatible(item, depth + 1)
    elif type(value) is dict:
        keys = list(value)
        assert all(type(k) is str for k in keys) and keys == sorted(keys, key=lambda k: k.encode("utf-8"))
        for item in value.values():
            check_json_compatible(item, depth + 1)
    else:
        raise AssertionError(f"not JSON-compatible: {type(value).__name__}")


# Outcomes predicted for records whose values are all clean (exact, of the field's own type,
# readable without loss).

def _decimal_digits_places(d):
    sign, digits, exponent = d.as_tuple()
    places = max(0, -exponent)
    coefficient = int("".join(map(str, digits)) or "0")
    return (len(str(coefficient)) if coefficient else 1), places


def expected_codes(type_name, limits, value):
    lo, hi = limits.get("min_value"), limits.get("max_value")
    codes = []
    if type_name == "str":
        if limits.get("max_length") is not None and len(value) > limits["max_length"]:
            codes.append("max_length")
        if limits.get("min_length") is not None and len(value) < limits["min_length"]:
            codes.append("min_length")
    elif type_name in ("int", "float"):
        value = float(value) if type_name == "float" else value
        if lo is not None and value < lo:
            codes.append("min_value")
        if hi is not None and value > hi:
            codes.append("max_value")
    elif type_name == "Decimal":
        digits, places = _decimal_digits_places(value)
        if limits.get("max_digits") is not None and digits > limits["max_digits"]:
            codes.append("max_digits")
        if limits.get("decimal_places") is not None and places > limits["decimal_places"]:
            codes.append("max_decimal_places")
    elif type_name == "list" and not isinstance(value, (list, tuple)):
        codes.append("invalid")
    elif type_name == "dict" and not isinstance(value, dict):
        codes.append("invalid")
    elif type_name == "bytes" and limits.get("max_length") is not None and len(value) > limits["max_length"]:
        codes.append("max_length")
    return codes


def _fraction(microseconds):
    if microseconds == 0:
        return ""
    if microseconds % 1000 == 0:
        return f".{microseconds // 1000:03d}"
    return f".{microseconds:06d}"


def _json_normal(value):
    """A clean JSON value as serialize gives it back: tuples as lists, keys in byte order; its
    ints (-2**63 to 2**64 - 1) stay exact."""
    if isinstance(value, dict):
        return {k: _json_normal(value[k]) for k in sorted(value, key=lambda k: k.encode("utf-8"))}
    if isinstance(value, (list, tuple)):
        return [_json_normal(v) for v in value]
    return value


def expected_json(type_name, value):
    if type_name == "Decimal":
        text = format(value, "f")
        return text.lstrip("-") if value.is_zero() else text
    if type_name == "datetime":
        utc = value - (value.utcoffset() or datetime.timedelta())
        return (f"{utc.year:04d}-{utc.month:02d}-{utc.day:02d}T{utc.hour:02d}:{utc.minute:02d}:{utc.second:02d}"
                + _fraction(utc.microsecond) + "+00:00")
    if type_name == "date":
        return value.isoformat()
    if type_name == "time":
        return f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}" + _fraction(value.microsecond)
    if type_name == "UUID":
        return str(value)
    if type_name in ("list", "dict"):
        return _json_normal(value)
    if type_name == "bytes":
        return base64.b64encode(bytes(value)).decode()
    return value


def predicted(fields, value_plans):
    """(validate outcome, serialize outcome) for a record of clean plain values, as
    check_outcomes compares them (exception texts of serialize's float check in full)."""
    for (name, _, _, nullable, default), plan in zip(fields, value_plans):
        if (plan[0] == "missing" or plan[1] is None) and not (nullable or default):
            error = ("raised", "ValueError", f"field '{name}' is required but was null")
            return error, error
    errors = []
    out = {}
    non_finite = None
    for (name, type_name, limits, _, _), plan in zip(fields, value_plans):
        value = None if plan[0] == "missing" else plan[1]
        if value is None:
            out[name] = None
            continue
        errors += [(name, code) for code in expected_codes(type_name, limits, value)]
        if type_name == "float" and not math.isfinite(value) and non_finite is None:
            shown = "NaN" if math.isnan(value) else ("inf" if value > 0 else "-inf")
            non_finite = (f"serialization error on field '{name}': float value {shown} "
                          "is not representable in JSON (NaN/Infinity)")
        out[name] = expected_json(type_name, value)
    valid = len(fields) - len({n for n, _ in errors})
    validated = ("codes", valid, errors)
    serialized = ("raised", "ValueError", non_finite) if non_finite else ("ok", out)
    return validated, serialized
