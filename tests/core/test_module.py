"""The _native module: registration order, docstrings, signatures and version()."""

import inspect

import pytest

from tevrin_core import _native


def test_module_identity():
    assert _native.__name__ == "tevrin_core._native"
    assert _native.__doc__ == "The native extension module."


def test_all_lists_registered_names_in_order():
    # Classes first (Schema before Field), then the functions in table order.
    names = _native.__all__
    assert names[:2] == ["Schema", "Field"]
    expected_order = [
        "serialize", "serialize_many", "validate", "validate_many", "validate_names_batch",
        "validate_ids_batch", "compute_risk_batch", "batch_stats", "version",
    ]
    functions = names[2:]
    assert functions == [n for n in expected_order if n in functions]
    assert functions[-1] == "version"
    for name in names:
        assert hasattr(_native, name)


def test_version():
    assert _native.version() == "1.0.1"
    assert _native.version() is not _native.version()  # a new object on each call


def test_version_takes_no_arguments():
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        _native.version(1)


def test_functions_carry_module_name_and_signature():
    for name in _native.__all__[2:]:
        fn = getattr(_native, name)
        assert fn.__module__ == "tevrin_core._native"
        assert fn.__text_signature__ is not None  # the docstring opens with "name(...)\n--\n\n"
        inspect.signature(fn)
    assert str(inspect.signature(_native.version)) == "()"
    assert _native.version.__doc__ == "Returns the tevrin-core version string."


def test_class_signatures_and_docs():
    assert str(inspect.signature(_native.Field)) == (
        "(python_type, *, max_length=None, min_length=None, min_value=None, max_value=None, "
        "max_digits=None, decimal_places=None, nullable=False, default=False)"
    )
    assert str(inspect.signature(_native.Schema)) == "(fields)"
    assert _native.Field.__doc__.startswith("Defines a single field's type and constraints.")
    assert _native.Schema.__doc__.startswith("A compiled schema that caches field descriptors for repeated use.")


@pytest.mark.parametrize("cls", [_native.Field, _native.Schema], ids=["Field", "Schema"])
def test_class_type_properties(cls):
    name = cls.__name__
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError, match="immutable type"):
        cls.extra = 1
    assert not (cls.__flags__ & (1 << 14)), "must not be tracked by the garbage collector"
    assert "__dict__" not in dir(cls)
    assert cls.__weakrefoffset__ == 0


def test_instances_compare_by_identity():
    a = _native.Field(int)
    b = _native.Field(int)
    assert a != b and a == a
    assert hash(a) != hash(b) or a is not b


def test_reimport_in_fresh_interpreter_is_warning_free():
    import subprocess
    import sys

    out = subprocess.run(
        [sys.executable, "-W", "error", "-c", "from tevrin_core import _native; print(_native.Field.__module__)"],
        capture_output=True, text=True, check=True,
    )
    assert out.stdout.strip() == "builtins"
    assert out.stderr == ""


def _fresh_module_object():
    from importlib.machinery import ExtensionFileLoader
    from importlib.util import module_from_spec, spec_from_file_location

    loader = ExtensionFileLoader("tevrin_core._native", _native.__file__)
    spec = spec_from_file_location("tevrin_core._native", _native.__file__, loader=loader)
    return loader, module_from_spec(spec)


def test_exec_slot_extends_an_existing_all_list_and_refuses_other_kinds():
    class Names(list):
        pass

    loader, module = _fresh_module_object()
    module.__all__ = existing = Names(["mine"])
    loader.exec_module(module)
    assert module.__all__ is existing
    assert existing == ["mine"] + _native.__all__
    assert module.Schema is _native.Schema and module.serialize is not _native.serialize

    loader, module = _fresh_module_object()
    module.__all__ = ("mine",)
    with pytest.raises(TypeError) as info:
        loader.exec_module(module)
    assert str(info.value) == "'tuple' object is not an instance of 'list'"


@pytest.mark.parametrize(
    "name, signature, first, last",
    [
        ("validate_names_batch", "(names)", "Validates a batch of person names in parallel.",
         'Returns a list of dicts: [{"valid": bool, "errors": [str]}].'),
        ("validate_ids_batch", "(ids)", "Validates a batch of national IDs against the pattern `^\\d{8}-\\d{4}$`.",
         "Returns a list of booleans."),
        ("compute_risk_batch", "(records)", "Computes risk scores for a batch of records in parallel.",
         "Returns a list of floats."),
        ("batch_stats", "(values)", "Computes batch statistics (mean, median, stdev, min, max)",
         "Returns a dict with mean, median, stdev, min, max, count."),
    ],
    ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None,
)
def test_batch_function_signatures_and_docstrings(name, signature, first, last):
    fn = getattr(_native, name)
    assert str(inspect.signature(fn)) == signature
    assert fn.__doc__.startswith(first + "\n") and fn.__doc__.endswith("\n\n" + last)
    names = _native.__all__
    assert names.index(name) < names.index("version")
