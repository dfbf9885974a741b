"""Children (run by forked_runs) that replace a library function whose result the straight roads
compute natively (base64.b64encode, uuid.UUID.__str__, json.dumps) before our modules are first
imported in the process, then return what each call gives for an exact value and for a subclass
of it (which always takes the general road, calling whatever is installed).

This module imports only the standard library at the top: the server that forks the children
imports it, and our modules must first be imported after the replacement.
"""

import base64
import datetime
import decimal
import functools
import json
import os
import sys
import uuid

TARGETS = ["b64encode", "uuid_str", "dumps"]

OTHER_UUID = "00000000-0000-0000-0000-00000000000a"

# The replacements use only builtins, so their code also runs when swapped into the library's
# own function (which runs in the library module's namespace). UUID(int=1), [1] and {"a": 1}
# get a readable text, any other value one that the general road rejects.
_FAKES = {
    "b64encode": lambda s, altchars=None: b"REPLACED",
    "uuid_str": lambda self: "00000000-0000-0000-0000-00000000000a" if self.int == 1 else "not a uuid",
    "dumps": lambda obj, *args, **kwargs: ('["replaced"]' if obj == [1] else
                                          '{"replaced": true}' if obj == {"a": 1} else "not json"),
}


class _ReplacingEncoder(json.JSONEncoder):
    def encode(self, o):
        return _FAKES["dumps"](o)


def _owner(target):
    return {"b64encode": base64, "uuid_str": uuid.UUID, "dumps": json}[target]


def _name(target):
    return {"b64encode": "b64encode", "uuid_str": "__str__", "dumps": "dumps"}[target]


def replace(target, how):
    """Replaces `target` as `how` says: by another function, by a functools.wraps wrapper of the
    original (which copies its names), or by changing the original's code or defaults in place."""
    owner, name = _owner(target), _name(target)
    original = getattr(owner, name)
    fake = _FAKES[target]
    if how == "replaced":
        setattr(owner, name, fake)
    elif how == "wraps":
        setattr(owner, name, functools.wraps(original)(fake))
    elif how == "changed-code":
        original.__code__ = fake.__code__
    elif how == "changed-defaults" and target == "b64encode":
        original.__defaults__ = (b"-_",)
    elif how == "changed-defaults" and target == "dumps":
        original.__kwdefaults__ = {**original.__kwdefaults__, "cls": _ReplacingEncoder}
    else:
        raise AssertionError((target, how))


def _outcome(call, *args):
    """("ok", result), or ("raised", exception class name, message)."""
    try:
        return ("ok", call(*args))
    except Exception as e:  # noqa: BLE001 - compared between the roads
        return ("raised", type(e).__name__, str(e))


def _not_imported_yet():
    ours = [name for name in sys.modules if name.startswith("tevrin")]
    assert not ours, f"imported before the replacement: {ours}"


class _SubBytes(bytes):
    pass


class _SubUUID(uuid.UUID):
    pass


class _SubList(list):
    pass


class _SubDict(dict):
    pass


# For each target: the schema's fields, a record with readable values, one with values the
# replacement gives unreadable texts for (equal to the first where there are none), and the same
# records with subclass values.
def _core_records(target, Field):
    if target == "b64encode":
        fields = {"b": Field(bytes)}
        readable = unreadable = {"b": b"\xfb\xff"}
        general = lambda r: {"b": _SubBytes(r["b"])}  # noqa: E731
    elif target == "uuid_str":
        fields = {"u": Field(uuid.UUID)}
        readable, unreadable = {"u": uuid.UUID(int=1)}, {"u": uuid.UUID(int=2)}
        general = lambda r: {"u": _SubUUID(int=r["u"].int)}  # noqa: E731
    else:
        fields = {"l": Field(list), "d": Field(dict)}
        readable, unreadable = {"l": [1], "d": {"a": 1}}, {"l": [2], "d": {"a": 2}}
        general = lambda r: {"l": _SubList(r["l"]), "d": _SubDict(r["d"])}  # noqa: E731
    return fields, readable, unreadable, general


def core_outputs(target, how):
    """{call: (output for the exact values, output for the subclass values)} with `target`
    replaced before tevrin_core._native is imported."""
    _not_imported_yet()
    replace(target, how)
    from tevrin_core._native import Field, Schema, serialize, serialize_many, validate, validate_many

    fields, readable, unreadable, general = _core_records(target, Field)
    schema = Schema(fields)
    calls = {
        "serialize": lambda r: serialize(r, schema),
        "serialize_many": lambda r: serialize_many([r, r], schema),
        "validate": lambda r: validate(r, schema),
        "validate_many": lambda r: validate_many([r, r], schema),
    }
    outputs = {name: (_outcome(call, readable), _outcome(call, general(readable))) for name, call in calls.items()}
    for name in ("validate", "validate_many"):
        outputs[name + "-unreadable"] = (_outcome(calls[name], unreadable), _outcome(calls[name], general(unreadable)))
    return outputs


class _FailingStr(str):
    def __eq__(self, other):
        raise RuntimeError("compared")

    __hash__ = str.__hash__


def spoil_file(module_name, how):
    """Leaves the module's functions as they are but makes its __file__ another path, removes
    it, or makes it a str subclass that raises when compared."""
    module = sys.modules[module_name]
    if how == "other-path":
        module.__file__ = os.path.join(os.path.dirname(module.__file__), "elsewhere", "x.py")
    elif how == "removed":
        del module.__file__
    elif how == "str-subclass":
        module.__file__ = _FailingStr(module.__file__)
    else:
        raise AssertionError(how)


def library_calls_made(spoiled=None):
    """The library functions that serialize, serialize_many and validate call (seen by a profile
    hook), first for exact values, then for subclass values; with nothing changed, or with
    spoil_file(*spoiled) done before our import."""
    _not_imported_yet()
    if spoiled is not None:
        spoil_file(*spoiled)
    from tevrin_core._native import Field, Schema, serialize, serialize_many, validate

    schema = Schema({"b": Field(bytes), "u": Field(uuid.UUID), "l": Field(list), "d": Field(dict)})
    exact = {"b": b"\xfb\xff", "u": uuid.UUID(int=1), "l": [1], "d": {"a": 1}}
    subclassed = {"b": _SubBytes(exact["b"]), "u": _SubUUID(int=1), "l": _SubList([1]), "d": _SubDict(a=1)}
    library = {base64.b64encode.__code__: "b64encode", uuid.UUID.__str__.__code__: "uuid_str",
               json.dumps.__code__: "dumps"}
    seen = []

    def profile(frame, event, arg):
        if event == "call" and frame.f_code in library:
            seen.append(library[frame.f_code])

    answers = []
    for record in (exact, subclassed):
        seen.clear()
        sys.setprofile(profile)
        try:
            answers.append((serialize(record, schema), serialize_many([record], schema), validate(record, schema)))
        finally:
            sys.setprofile(None)
        answers.append(sorted(set(seen)))
    return answers


def django_outputs(target):
    """{call: (output for exact values, output for subclass values)} for a Ledger instance, with
    `target` replaced by a functools.wraps wrapper before tevrin_django is imported."""
    _not_imported_yet()
    replace(target, "wraps")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "django"))
    import django
    from django.conf import settings

    settings.configure(DATABASES={"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": ":memory:"}},
                       INSTALLED_APPS=["testapp"], DEFAULT_AUTO_FIELD="django.db.models.AutoField", USE_TZ=True)
    django.setup()
    import tevrin_django
    from testapp.models import Ledger

    schema = tevrin_django.ModelSchema(Ledger)

    def ledger(token, data, general):
        if general:
            token, data = _SubUUID(int=token.int), (_SubDict if isinstance(data, dict) else _SubList)(data)
        return Ledger(name="n", count=1, balance=decimal.Decimal("1"), stamp=stamp, token=token, data=data,
                      blob=_SubBytes(b"\xfb\xff") if general else b"\xfb\xff")

    stamp = datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc)
    readable = (uuid.UUID(int=1), {"a": 1})
    unreadable = (uuid.UUID(int=2), {"a": 2})

    def serialized(*args):
        out = tevrin_django.serialize_instance(ledger(*args), schema)
        return {key: out[key] for key in ("token", "data", "blob")}

    def validated(*args):
        return tevrin_django.validate_instance(ledger(*args), schema)

    return {
        "serialize_instance": (_outcome(serialized, *readable, False), _outcome(serialized, *readable, True)),
        "validate_instance-unreadable": (_outcome(validated, *unreadable, False),
                                         _outcome(validated, *unreadable, True)),
    }
