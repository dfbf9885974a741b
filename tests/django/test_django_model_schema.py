"""ModelSchema: construction from a real model, its name, field names, length, repr and
descriptor list, the properties of its type object, and leak loops over construction."""

import gc
import sys
import threading
import weakref

import pytest

import tevrin_django
from conftest import raises_with
from tevrin_django import ModelSchema, extract_model_fields
from testapp import models as m

MODELS = [m.Everything, m.Author, m.Book, m.Tag, m.Profile, m.Link, m.Unlimited, m.Limits, m.Flags,
          m.InternalTypes]


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.__name__)
def test_schema_views_agree(model):
    s = ModelSchema(model)
    descriptors = s.to_descriptor_list()
    assert descriptors == extract_model_fields(model)
    assert len(s) == len(s.field_names_list) == len(descriptors)
    assert s.field_names_list == [d["name"] for d in descriptors]
    assert s.model_name_str == model.__name__
    assert repr(s) == f"ModelSchema({model.__name__}, {len(s)} fields)"
    assert bool(s) is (len(s) > 0)


def test_repr_counts():
    assert repr(ModelSchema(m.Book)) == "ModelSchema(Book, 1 fields)"
    assert repr(ModelSchema(m.Everything)) == "ModelSchema(Everything, 21 fields)"
    empty = ModelSchema(m.Link)
    assert repr(empty) == "ModelSchema(Link, 0 fields)"
    assert len(empty) == 0 and not empty
    assert empty.field_names_list == [] and empty.to_descriptor_list() == []


def test_views_are_fresh_objects():
    s = ModelSchema(m.Everything)
    names = s.field_names_list
    names.append("extra")
    names[0] = "changed"
    assert s.field_names_list[0] == "title" and "extra" not in s.field_names_list
    assert s.field_names_list is not s.field_names_list
    listed = s.to_descriptor_list()
    listed[0]["name"] = "changed"
    listed.pop()
    assert s.to_descriptor_list() == extract_model_fields(m.Everything)
    assert s.to_descriptor_list() is not s.to_descriptor_list()
    assert s.model_name_str == "Everything" and s.model_name_str is not s.model_name_str
    assert s.field_names_list[0] is not s.field_names_list[0]


def test_properties_are_read_only_attributes():
    s = ModelSchema(m.Book)
    with pytest.raises(TypeError):
        s.field_names_list()
    for prop in ("field_names_list", "model_name_str"):
        with pytest.raises(AttributeError):
            setattr(s, prop, [])
        with pytest.raises(AttributeError):
            delattr(s, prop)
    assert ModelSchema.field_names_list.__doc__ == "Returns the list of field names in this schema."
    assert ModelSchema.model_name_str.__doc__ == "Returns the model class name."


def test_to_descriptor_list_method():
    s = ModelSchema(m.Book)
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        s.to_descriptor_list(1)
    assert ModelSchema.to_descriptor_list.__text_signature__ == "($self)"
    assert ModelSchema.to_descriptor_list.__doc__ == (
        "Returns the schema as a list of dicts (for compatibility with existing APIs).")


def test_instance_in_place_of_the_class():
    s = ModelSchema(m.Everything(title="x"))
    assert s.model_name_str == "UnknownModel"
    assert s.to_descriptor_list() == extract_model_fields(m.Everything)
    assert repr(s) == "ModelSchema(UnknownModel, 21 fields)"


class NamedStandIn:
    """An object with the model's metadata and an odd __name__."""

    _meta = m.Book._meta

    def __init__(self, name):
        self.__name__ = name


class RaisingName:
    _meta = m.Book._meta

    @property
    def __name__(self):
        raise RuntimeError("no name")


class Name(str):
    pass


@pytest.mark.parametrize(
    "model, name",
    [
        (NamedStandIn(5), "UnknownModel"),
        (NamedStandIn(None), "UnknownModel"),
        (NamedStandIn("bad\ud800name"), "UnknownModel"),
        (RaisingName(), "UnknownModel"),
        (NamedStandIn(Name("Custom")), "Custom"),
        (NamedStandIn("Quote's {}"), "Quote's {}"),
    ],
    ids=["int", "none", "lone-surrogate", "raises", "str-subclass", "verbatim"],
)
def test_model_name(model, name):
    s = ModelSchema(model)
    assert s.model_name_str == name and type(s.model_name_str) is str
    assert repr(s) == f"ModelSchema({name}, 1 fields)"


def test_an_interrupt_reading_the_name_propagates():
    class InterruptingName:
        _meta = m.Book._meta

        @property
        def __name__(self):
            raise KeyboardInterrupt("name")

    err = raises_with(KeyboardInterrupt, ModelSchema, InterruptingName())
    assert str(err) == "name"


def test_name_is_read_before_the_fields_and_never_decides():
    log = []

    class Meta:
        def get_fields(self):
            log.append("fields")
            raise ValueError("boom")

    class Model:
        _meta = Meta()

        @property
        def __name__(self):
            log.append("name")
            raise RuntimeError("no name")

    err = raises_with(ValueError, ModelSchema, Model())
    assert str(err) == "_meta.get_fields() failed: ValueError: boom"
    assert log == ["name", "fields"]


def test_any_object_passes_binding_and_fails_in_the_reading():
    for value in (42, None, "Book", m.Book._meta):
        err = raises_with(ValueError, ModelSchema, value)
        assert str(err) == "model class has no _meta attribute"
        assert not hasattr(err, "__notes__")


def test_type_object_properties():
    cls = ModelSchema
    assert cls.__name__ == cls.__qualname__ == "ModelSchema"
    assert cls.__module__ == "builtins"
    assert cls.__base__ is object
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError, match="immutable type"):
        cls.extra = 1
    assert not (cls.__flags__ & (1 << 14)), "must not be tracked by the garbage collector"
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0
    assert cls.__text_signature__ == "(model_class)"
    assert cls.__doc__.startswith(
        "A compiled model schema that caches field descriptors for repeated use.\n\n"
        "Built once at Django startup from a model class, then reused on every\n"
        "request. Eliminates per-request descriptor parsing overhead entirely.\n\n"
        "Usage from Python:\n```")
    assert "tevrin_django.ModelSchema(MyModel)" in cls.__doc__
    assert "tevrin_django.serialize_instance" in cls.__doc__


def test_instances():
    s = ModelSchema(m.Book)
    with pytest.raises(AttributeError):
        s.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(s)
    assert not gc.is_tracked(s)
    other = ModelSchema(m.Book)
    assert s == s and s != other  # identity
    assert hash(s) == hash(s)
    assert isinstance(s, tevrin_django.ModelSchema)


def test_one_schema_read_from_many_threads():
    s = ModelSchema(m.Everything)
    expected = (s.field_names_list, s.to_descriptor_list(), repr(s), len(s))
    results = []

    def read():
        for _ in range(200):
            results.append((s.field_names_list, s.to_descriptor_list(), repr(s), len(s)) == expected)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 800 and all(results)


# ---- Leak loops ---------------------------------------------------------------------------


class BrokenMeta:
    def get_fields(self):
        raise ValueError("boom")


class BadName:
    is_relation = False
    name = 5


class FailsAfterOne:
    """Iteration that raises once the first field has been taken."""

    def __getitem__(self, i):
        if i == 1:
            raise KeyError("second")
        return m.Book._meta.get_field("title")


def fields_model(name, get_fields):
    return type(name, (), {"_meta": type("Meta", (), {"get_fields": get_fields})()})


BROKEN = [
    42,
    type("NoFields", (), {"_meta": BrokenMeta()}),
    fields_model("Gen", lambda self: (x for x in ())),
    fields_model("BadName", lambda self: [BadName()]),
    # Descriptors already read, and items already taken, are dropped with the error.
    fields_model("BadNameLater", lambda self: list(m.Everything._meta.get_fields()) + [BadName()]),
    fields_model("FailsAfterOne", lambda self: FailsAfterOne()),
]


def churn_free(fn):
    # Each read makes its attribute name afresh, and the interpreter's type-attribute cache keeps
    # the latest name string per slot: a bounded rotation that tracemalloc would count as
    # growth. Clearing the cache after each round leaves only what the call itself keeps.
    def round_():
        fn()
        sys._clear_internal_caches()

    return round_


def test_construction_and_views_do_not_leak(leak_check):
    def build():
        s = ModelSchema(m.Everything)
        s.field_names_list
        s.model_name_str
        s.to_descriptor_list()
        repr(s)
        len(s)

    leak_check(churn_free(build), rounds=4_000, warmup=400, python_bytes=64 * 1024)


def test_extract_model_fields_does_not_leak(leak_check):
    leak_check(churn_free(lambda: extract_model_fields(m.Limits)), rounds=3_000, warmup=300, python_bytes=64 * 1024)


def test_error_paths_do_not_leak(leak_check):
    def fail():
        for model in BROKEN:
            for read in (ModelSchema, extract_model_fields):
                try:
                    read(model)
                except ValueError:
                    pass
        try:
            ModelSchema(m.Book, m.Book)
        except TypeError:
            pass
        ModelSchema(NamedStandIn(None))

    leak_check(churn_free(fail), rounds=10_000, warmup=1_000, python_bytes=64 * 1024)
