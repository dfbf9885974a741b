"""The tevrin_django module: how it is loaded from the shared library, its registration,
docstrings, signatures, version() and the binding errors of its entry points."""

import ctypes
import inspect
import os
import subprocess
import sys
from importlib.machinery import ExtensionFileLoader
from importlib.util import module_from_spec, spec_from_file_location

import pytest

import tevrin_django
from conftest import CATCH_A_FAULT, raises_with
from tevrin_core import _native
from testapp.models import Book


def run_fresh(code):
    out = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stderr == ""
    return out.stdout


def test_import_yields_the_extension_module_from_the_core_library_file():
    assert tevrin_django.__name__ == "tevrin_django"
    assert tevrin_django.__doc__ == "The native extension module."
    assert tevrin_django.__file__ == _native.__file__
    assert sys.modules["tevrin_django"] is tevrin_django
    assert not hasattr(tevrin_django, "__path__")  # the package stub is gone


@pytest.mark.parametrize("first", ["tevrin_django", "tevrin_core._native"])
def test_fresh_interpreter_maps_the_library_once(first):
    # Both modules come from one copy of the library, whichever is imported first, so they
    # share the process-wide objects of the binding layer (the fault exception class among them).
    code = f"""
import importlib, sys
importlib.import_module({first!r})
import tevrin_django
from tevrin_core import _native
assert tevrin_django.__file__ == _native.__file__
assert type(tevrin_django) is type(sys)
import os
path = os.path.realpath(_native.__file__)
with open("/proc/self/maps") as maps:
    starts = [line for line in maps if line.split()[-1] == path and line.split()[2] == "00000000"]
print(len(starts))
"""
    assert run_fresh(code).strip() == "1"


_SHARED_FAULT = CATCH_A_FAULT + """
import tevrin_django

class Meta:
    def get_fields(self):
        raise caught

model = type("M", (), {"_meta": Meta()})
for read in (tevrin_django.ModelSchema, tevrin_django.extract_model_fields):
    try:
        read(model)
    except BaseException as e:
        print(type(e) is type(caught), isinstance(e, Exception), str(e) == str(caught))
"""


@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="address-space limit under a sanitizer")
def test_core_fault_is_the_django_modules_own():
    # A fault of the core module that comes back through a model's get_fields() is known to
    # tevrin_django as its own fault class and resumed, not quoted in a ValueError: both
    # modules share the one fault exception class.
    out = subprocess.run([sys.executable, "-c", _SHARED_FAULT], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "TEVRIN_NUM_THREADS": "4"})
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["True False True", "True False True"]
    assert "Tevrin is resuming an internal fault" in out.stderr


_READ_FAULT = CATCH_A_FAULT + """
import tevrin_django

class Field:
    is_relation = False
    name = "x"
    null = False
    def get_internal_type(self):
        return "JSONField"
    def has_default(self):
        return False

class Meta:
    def get_fields(self):
        return [Field()]

schema = tevrin_django.ModelSchema(type("M", (), {"_meta": Meta()}))

class Instance:
    @property
    def x(self):
        raise caught

class Row(tuple):
    def __getitem__(self, i):
        raise caught

class Items(dict):
    def items(self):
        raise caught

for call in (lambda: tevrin_django.serialize_instance(Instance(), schema),
             lambda: tevrin_django.serialize_batch([Instance()], schema),
             lambda: tevrin_django.validate_instance(Instance(), schema),
             lambda: tevrin_django.serialize_values_list([Row()], schema),
             lambda: tevrin_django.serialize_fields(schema.to_descriptor_list(), {"x": Items(a=1)})):
    try:
        call()
    except BaseException as e:
        print(type(e) is type(caught), e is not caught, str(e) == str(caught))
"""


@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="address-space limit under a sanitizer")
def test_a_fault_through_a_read_or_a_quoted_exception_is_resumed():
    # A fault of ours coming back through an instance attribute, a row item or json.dumps is
    # neither taken as a missing value nor quoted: a fresh fault of its class travels on.
    out = subprocess.run([sys.executable, "-c", _READ_FAULT], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "TEVRIN_NUM_THREADS": "4"})
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["True True True"] * 5
    assert out.stderr.count("Tevrin is resuming an internal fault") == 5


def test_entry_symbols_are_exported():
    lib = ctypes.CDLL(_native.__file__)
    for name in ("PyInit__native", "PyModExport__native", "PyInit_tevrin_django", "PyModExport_tevrin_django"):
        assert hasattr(lib, name), name


def test_mod_export_returns_the_same_slot_table():
    native = ctypes.PyDLL(_native.__file__)  # keeps the interpreter lock during the calls
    export = native.PyModExport_tevrin_django
    export.restype = ctypes.c_void_p
    init = native.PyInit_tevrin_django
    init.restype = ctypes.c_void_p
    definition = init()
    # PyModuleDef: PyModuleDef_Base (PyObject_HEAD, m_init, m_index, m_copy), then m_name,
    # m_doc, m_size, m_methods, m_slots.
    base_words = 2 + 3
    words = ctypes.cast(definition, ctypes.POINTER(ctypes.c_void_p))
    assert ctypes.string_at(words[base_words]) == b"tevrin_django"
    assert words[base_words + 4] == export()


def test_all_lists_registered_names_in_order():
    assert tevrin_django.__all__ == [
        "ModelSchema", "serialize_instance", "serialize_batch", "serialize_values_list", "validate_instance",
        "extract_model_fields", "serialize_fields", "validate_fields", "version",
    ]
    for name in tevrin_django.__all__:
        assert hasattr(tevrin_django, name)


def test_version():
    assert tevrin_django.version() == "1.0.1"
    assert tevrin_django.version() == _native.version()
    assert tevrin_django.version() is not tevrin_django.version()
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        tevrin_django.version(1)


def test_docstrings_and_signatures():
    f = tevrin_django.extract_model_fields
    assert f.__text_signature__ == "(model_class)"
    assert str(inspect.signature(f)) == "(model_class)"
    assert f.__doc__ == (
        "Extracts field descriptors from a Django model class.\n\n"
        "Returns a list of dicts. For repeated use, prefer `ModelSchema(model_class)`\n"
        "which caches the result."
    )
    assert str(inspect.signature(tevrin_django.version)) == "()"
    assert tevrin_django.version.__doc__ == "Returns the tevrin-django version string."
    signatures = {
        "serialize_instance": "(instance, schema)", "serialize_batch": "(instances, schema)",
        "serialize_values_list": "(rows, schema)", "validate_instance": "(instance, schema)",
        "serialize_fields": "(field_descriptors, values)", "validate_fields": "(descriptors, values)",
    }
    for name, signature in signatures.items():
        assert str(inspect.signature(getattr(tevrin_django, name))) == signature
    first_lines = {
        "serialize_instance": "Serializes a single Django model instance using a precompiled schema.",
        "serialize_batch": "Serializes a batch of Django model instances using a precompiled schema.",
        "validate_instance": "Validates a Django model instance against its schema.",
        "serialize_fields": "Serializes field values from a dict (legacy API \u2014 prefer `serialize_instance`).",
        "validate_fields": "Validates field values from a list (legacy API \u2014 prefer `validate_instance`).",
    }
    for name, line in first_lines.items():
        assert getattr(tevrin_django, name).__doc__.split("\n")[0] == line
    assert "    schema: A `ModelSchema` compiled from the model class.\n" in tevrin_django.serialize_instance.__doc__
    assert "    TypeError: On type conversion failure." in tevrin_django.serialize_instance.__doc__
    for name in tevrin_django.__all__[1:]:
        fn = getattr(tevrin_django, name)
        assert fn.__module__ == "tevrin_django"


def test_second_module_object_reuses_the_class_but_not_the_functions():
    loader = ExtensionFileLoader("tevrin_django", _native.__file__)
    spec = spec_from_file_location("tevrin_django", _native.__file__, loader=loader)
    again = module_from_spec(spec)
    loader.exec_module(again)
    assert again is not tevrin_django
    assert again.__all__ == tevrin_django.__all__
    assert again.ModelSchema is tevrin_django.ModelSchema
    assert again.extract_model_fields is not tevrin_django.extract_model_fields
    assert again.extract_model_fields.__module__ == "tevrin_django"
    assert again.extract_model_fields(Book) == tevrin_django.extract_model_fields(Book)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: tevrin_django.extract_model_fields(),
         "extract_model_fields() missing 1 required positional argument: 'model_class'"),
        (lambda: tevrin_django.extract_model_fields(Book, Book),
         "extract_model_fields() takes 1 positional arguments but 2 were given"),
        (lambda: tevrin_django.extract_model_fields(model=Book),
         "extract_model_fields() got an unexpected keyword argument 'model'"),
        (lambda: tevrin_django.extract_model_fields(Book, model_class=Book),
         "extract_model_fields() got multiple values for argument 'model_class'"),
        (lambda: tevrin_django.ModelSchema(),
         "ModelSchema.__new__() missing 1 required positional argument: 'model_class'"),
        (lambda: tevrin_django.serialize_instance(),
         "serialize_instance() missing 2 required positional arguments: 'instance' and 'schema'"),
        (lambda: tevrin_django.validate_fields([]),
         "validate_fields() missing 1 required positional argument: 'values'"),
        (lambda: tevrin_django.serialize_fields(descriptors=[], values={}),
         "serialize_fields() got an unexpected keyword argument 'descriptors'"),
        (lambda: tevrin_django.serialize_batch([], None, None),
         "serialize_batch() takes 2 positional arguments but 3 were given"),
        (lambda: tevrin_django.ModelSchema(Book, Book),
         "ModelSchema.__new__() takes 1 positional arguments but 2 were given"),
        (lambda: tevrin_django.ModelSchema(Book, Book, Book),
         "ModelSchema.__new__() takes 1 positional arguments but 3 were given"),
        (lambda: tevrin_django.ModelSchema(model=Book),
         "ModelSchema.__new__() got an unexpected keyword argument 'model'"),
        (lambda: tevrin_django.ModelSchema(Book, model_class=Book),
         "ModelSchema.__new__() got multiple values for argument 'model_class'"),
    ],
    ids=["extract-missing", "extract-extra", "extract-unknown-keyword", "extract-multiple",
         "schema-missing", "serialize-instance-missing-both", "validate-fields-missing-values",
         "serialize-fields-other-first-name", "batch-extra", "schema-extra", "schema-two-extra", "schema-unknown-keyword", "schema-multiple"],
)
def test_binding_errors(call, message):
    err = raises_with(TypeError, call)
    assert str(err) == message
    assert not hasattr(err, "__notes__")


def test_binding_by_keyword():
    assert tevrin_django.extract_model_fields(model_class=Book) == tevrin_django.extract_model_fields(Book)
    assert repr(tevrin_django.ModelSchema(model_class=Book)) == "ModelSchema(Book, 1 fields)"
