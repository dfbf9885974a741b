"""The straight road for exact built-in values while the caller's code does its worst: code
that runs in the middle of a call and empties the record, and references that would outlive
the call. The crashing cases run in a child process with freed memory poisoned, so a read of
a freed value ends the child instead of passing by luck."""

import datetime
import decimal
import os
import subprocess
import sys
import textwrap
import threading
import uuid

import pytest

from tevrin_core._native import Field, Schema, serialize, validate


def run_child(code, *args):
    # Under the sanitizer build the interpreter's allocator must stay malloc, so that ASan sees
    # every free; otherwise the debug allocator poisons freed memory.
    env = dict(os.environ)
    if not env.get("TEVRIN_SANITIZED"):
        env["PYTHONMALLOC"] = "debug"
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=60, env=env)


def plain_outcome(call, record, schema):
    try:
        return repr(call(record, schema))
    except Exception as e:  # noqa: BLE001 - the child prints the same form
        return f"{type(e).__name__}: {e}"


_CHILD_PRELUDE = textwrap.dedent(
    """
    import datetime, decimal, json, sys, uuid
    from tevrin_core._native import Field, Schema, serialize, validate

    call = {"serialize": serialize, "validate": validate}[sys.argv[1]]
    record = {}

    def outcome():
        try:
            return repr(call(record, schema))
        except Exception as e:
            return f"{type(e).__name__}: {e}"

    def fresh_text():
        return "".join(["late ", "text "] * 40)  # a new object that only the record holds
    """
)

# A time zone dropped by the caller while the library still has it at hand: when the last
# reference goes, its name's __del__ empties the record.
_EVICTED_ZONE = _CHILD_PRELUDE + textwrap.dedent(
    """
    class Name(str):
        armed = False

        def __del__(self):
            if Name.armed:
                record.clear()

    def zone(hours, *name):
        return datetime.timezone(datetime.timedelta(hours=hours), *name)

    schema = Schema({"when": Field(datetime.datetime), "text": Field(str)})
    for z in [zone(1, Name("hostile")), zone(2), zone(3), zone(4)]:
        call({"when": datetime.datetime(2024, 1, 1, tzinfo=z), "text": "x"}, schema)
    del z
    Name.armed = True
    record.update(when=datetime.datetime(2024, 1, 1, tzinfo=zone(5)), text=fresh_text())
    print(outcome())
    """
)

# A key whose hash is that of a name the library looks up (a module in sys.modules, a name in
# a module's dict), placed so that the lookup compares it first: its __eq__ empties the record.
_COLLIDING_KEY = _CHILD_PRELUDE + textwrap.dedent(
    """
    looked_up, where, kind = sys.argv[2], sys.argv[3], sys.argv[4]
    table = sys.modules if where == "sys.modules" else vars(sys.modules[where])

    class Collide(str):
        armed = False

        def __hash__(self):
            return hash(looked_up)

        def __eq__(self, other):
            if Collide.armed:
                record.clear()
            return False

    saved = table.pop(looked_up)
    table[Collide("collides")] = None
    table[looked_up] = saved

    values = {
        "uuid": uuid.UUID(int=0x1234),
        "decimal": decimal.Decimal("1.25"),
        "json": [1, {"a": 2}],
        "datetime": datetime.datetime(2024, 1, 1, 12, 30),
    }
    types = {"uuid": uuid.UUID, "decimal": decimal.Decimal, "json": list, "datetime": datetime.datetime}
    schema = Schema({"first": Field(types[kind]), "text": Field(str)})
    record.update(first=values[kind], text=fresh_text())
    Collide.armed = True
    print(outcome())
    """
)


# What the colliding-key child reads first, by kind, and the field type it declares.
FIRST = {
    "uuid": (uuid.UUID(int=0x1234), uuid.UUID),
    "decimal": (decimal.Decimal("1.25"), decimal.Decimal),
    "json": ([1, {"a": 2}], list),
    "datetime": (datetime.datetime(2024, 1, 1, 12, 30), datetime.datetime),
}


@pytest.mark.parametrize("call", [serialize, validate], ids=["serialize", "validate"])
def test_a_zone_dropped_during_the_call_runs_no_caller_code_there(call):
    done = run_child(_EVICTED_ZONE, call.__name__)
    assert done.returncode == 0, done.stderr
    when = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=5)))
    schema = Schema({"when": Field(datetime.datetime), "text": Field(str)})
    expected = plain_outcome(call, {"when": when, "text": "".join(["late ", "text "] * 40)}, schema)
    assert done.stdout.strip() == expected


@pytest.mark.parametrize("call", [serialize, validate], ids=["serialize", "validate"])
@pytest.mark.parametrize(
    "looked_up, where, kind",
    [
        ("uuid", "sys.modules", "uuid"),
        ("_decimal", "sys.modules", "decimal"),
        ("json", "sys.modules", "json"),
        ("dumps", "json", "json"),
        ("_datetime", "sys.modules", "datetime"),
        ("datetime_CAPI", "_datetime", "datetime"),
        ("UUID", "uuid", "uuid"),
        ("Decimal", "_decimal", "decimal"),
    ],
    ids=["uuid-module", "decimal-module", "json-module", "json-dumps", "datetime-module", "datetime-capi",
         "uuid-class", "decimal-class"],
)
def test_a_colliding_key_in_a_looked_up_dict_cannot_free_the_values_being_read(call, looked_up, where, kind):
    done = run_child(_COLLIDING_KEY, call.__name__, looked_up, where, kind)
    assert done.returncode == 0, done.stderr
    # Whether the lookup runs before the record is read or not at all, the record is read
    # whole: as the caller passed it, or (emptied first) as missing fields.
    first, first_type = FIRST[kind]
    schema = Schema({"first": Field(first_type), "text": Field(str)})
    as_passed = plain_outcome(call, {"first": first, "text": "".join(["late ", "text "] * 40)}, schema)
    emptied = plain_outcome(call, {}, schema)
    assert done.stdout.strip() in (as_passed, emptied)


# ---- nothing outlives a call ------------------------------------------------------------------


def in_this_thread(fn):
    fn()


def in_a_thread_that_ends(fn):
    worker = threading.Thread(target=fn)
    worker.start()
    worker.join()


@pytest.mark.parametrize("run", [in_this_thread, in_a_thread_that_ends], ids=["this-thread", "ended-thread"])
def test_no_reference_to_a_time_zone_outlives_the_call(run):
    zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30), "IST")
    schema = Schema({"when": Field(datetime.datetime)})
    record = {"when": datetime.datetime(2024, 1, 1, tzinfo=zone)}
    before = sys.getrefcount(zone)

    def work():
        assert serialize(record, schema) == {"when": "2023-12-31T18:30:00+00:00"}
        assert validate(record, schema)["is_valid"]

    run(work)
    assert sys.getrefcount(zone) == before
