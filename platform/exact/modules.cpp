// The module facts the exact readers go by, and the lookups that find them.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/binding/errors.h"
#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/exact/internal.h"

namespace tevrin::exact {

using py::Ref;

namespace detail {

Ref imported_attribute(PyObject* module_name, PyObject* attribute) {
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* module = nullptr;
  if (!module_name || !modules || !PyDict_CheckExact(modules) ||
      PyDict_GetItemRef(modules, module_name, &module) <= 0) {
    py::discard_exception();
    return Ref();
  }
  Ref module_ref = Ref::steal(module);
  if (!attribute) return module_ref;
  if (!PyModule_CheckExact(module)) return Ref();
  PyObject* value = nullptr;
  if (PyDict_GetItemRef(PyModule_GetDict(module), attribute, &value) <= 0) {
    py::discard_exception();
    return Ref();
  }
  return Ref::steal(value);
}

OwnFunction g_own_b64encode;
OwnFunction g_own_uuid_str;
OwnFunction g_own_json_dumps;

void OwnFunction::remember(PyObject* fn) {
  if (!fn || !PyFunction_Check(fn) || parts_.load(std::memory_order_acquire)) return;
  auto* parts = new Parts{Py_NewRef(fn), Py_NewRef(PyFunction_GET_CODE(fn)), Py_XNewRef(PyFunction_GET_DEFAULTS(fn)),
                          Py_XNewRef(PyFunction_GET_KW_DEFAULTS(fn))};
  const Parts* expected = nullptr;
  if (!parts_.compare_exchange_strong(expected, parts, std::memory_order_acq_rel)) {
    // Another interpreter's thread got there first; ours are released again.
    Py_DECREF(parts->function);
    Py_DECREF(parts->code);
    Py_XDECREF(parts->defaults);
    Py_XDECREF(parts->kwdefaults);
    delete parts;
  }
}

bool OwnFunction::unchanged() const {
  const Parts* parts = parts_.load(std::memory_order_acquire);
  if (!parts) return false;
  PyObject* fn = parts->function;
  return PyFunction_GET_CODE(fn) == parts->code && PyFunction_GET_DEFAULTS(fn) == parts->defaults &&
         PyFunction_GET_KW_DEFAULTS(fn) == parts->kwdefaults;
}

}  // namespace detail

namespace {

// A type of a C module, looked up only once the module has been imported by someone (a value
// of that type cannot exist before), then kept for the life of the process.
class LazyType {
 public:
  LazyType(py::Name module, py::Name name) : module_(module), name_(name) {}
  PyTypeObject* get() {
    PyTypeObject* type = type_.load(std::memory_order_acquire);
    if (type) return type;
    Ref attr = detail::imported_attribute(py::name(module_), py::name(name_));
    if (!attr || !PyType_Check(attr.get())) return nullptr;
    type = reinterpret_cast<PyTypeObject*>(attr.release());
    PyTypeObject* expected = nullptr;
    if (!type_.compare_exchange_strong(expected, type)) {
      Py_DECREF(type);
      return expected;
    }
    return type;
  }

 private:
  py::Name module_;
  py::Name name_;
  std::atomic<PyTypeObject*> type_{nullptr};
};

// The C implementation's Decimal, whose str() is C code; a pure-Python decimal module gets the
// general road.
LazyType g_decimal_type(py::Name::decimal_module, py::Name::decimal_class);
LazyType g_uuid_type(py::Name::uuid_module, py::Name::uuid_class);

}  // namespace

Modules Modules::take(uint8_t needs) {
  Modules modules;
  if (needs & kNeedDateTime) modules.datetime = detail::datetime_api_ready();
  if (needs & kNeedDecimal) modules.decimal_type = g_decimal_type.get();
  if (needs & kNeedUuid) modules.uuid_type = g_uuid_type.get();
  if (needs & kNeedJson) modules.json_own = detail::json_module_is_own();
  if (needs & kNeedBase64) {
    // Looked up each time: nothing watches base64's dict, and the caller's code may replace it.
    Ref encode = detail::imported_attribute(py::name(py::Name::base64_module), py::name(py::Name::b64encode));
    modules.base64_own = detail::g_own_b64encode.is(encode.get());
  }
  return modules;
}

namespace {

// How the standard library defines a function whose result a reader computes natively: where it
// lives, the names Python gives it, and its defaults as the library sets them.
struct LibraryDefinition {
  py::Name module;                  // the module whose file defines it, by its sys.modules name
  std::optional<py::Name> owner;    // the class it is a method of, or none for a module function
  py::Name name;                    // its name in the module's or the class's dict, and its code's name
  std::string_view qualname;
  bool (*defaults_as_defined)(PyObject* fn);  // borrowed; reads struct fields only
};

bool is_text(PyObject* str, std::string_view text) {
  return str && PyUnicode_CheckExact(str) &&
         PyUnicode_EqualToUTF8AndSize(str, text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Two exact strs (borrowed) of the same text; comparing exact strs runs no Python code.
bool same_text(PyObject* a, PyObject* b) {
  return a && b && PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b) && PyUnicode_Compare(a, b) == 0;
}

// b64encode(s, altchars=None)
bool b64encode_defaults(PyObject* fn) {
  PyObject* defaults = PyFunction_GET_DEFAULTS(fn);
  return defaults && PyTuple_CheckExact(defaults) && PyTuple_GET_SIZE(defaults) == 1 &&
         PyTuple_GET_ITEM(defaults, 0) == Py_None && !PyFunction_GET_KW_DEFAULTS(fn);
}

// UUID.__str__(self)
bool no_defaults(PyObject* fn) { return !PyFunction_GET_DEFAULTS(fn) && !PyFunction_GET_KW_DEFAULTS(fn); }

// dumps(obj, *, skipkeys=False, ensure_ascii=True, check_circular=True, allow_nan=True, cls=None,
// indent=None, separators=None, default=None, sort_keys=False, **kw)
bool dumps_defaults(PyObject* fn) {
  const std::pair<std::string_view, PyObject*> expected[] = {
      {"skipkeys", Py_False}, {"ensure_ascii", Py_True}, {"check_circular", Py_True},
      {"allow_nan", Py_True}, {"cls", Py_None},          {"indent", Py_None},
      {"separators", Py_None}, {"default", Py_None},     {"sort_keys", Py_False},
  };
  PyObject* kwdefaults = PyFunction_GET_KW_DEFAULTS(fn);
  if (PyFunction_GET_DEFAULTS(fn) || !kwdefaults || !PyDict_CheckExact(kwdefaults) ||
      PyDict_GET_SIZE(kwdefaults) != std::ssize(expected)) {
    return false;
  }
  // Exact str keys are distinct texts, so as many keys as expected, each one expected, is all of them.
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwdefaults, &pos, &key, &value)) {
    auto matches = [&](const auto& entry) { return is_text(key, entry.first) && value == entry.second; };
    if (std::none_of(std::begin(expected), std::end(expected), matches)) return false;
  }
  return true;
}

constexpr LibraryDefinition kB64encode{py::Name::base64_module, std::nullopt, py::Name::b64encode, "b64encode",
                                       b64encode_defaults};
constexpr LibraryDefinition kUuidStr{py::Name::uuid_module, py::Name::uuid_class, py::Name::dunder_str,
                                     "UUID.__str__", no_defaults};
constexpr LibraryDefinition kJsonDumps{py::Name::json, std::nullopt, py::Name::dumps, "dumps", dumps_defaults};

// Whether `fn` is `definition` as its module's source defines it: a plain Python function whose
// code comes from the module's own file (`file`, the module's __file__ as it stands now) and
// runs in the module's namespace, by the names Python gave it there, with the library's
// defaults. All borrowed; runs no Python code.
bool is_library_definition(PyObject* fn, PyObject* module, PyObject* file, const LibraryDefinition& definition) {
  if (!PyFunction_Check(fn)) return false;
  const auto* code = reinterpret_cast<const PyCodeObject*>(PyFunction_GET_CODE(fn));  // always a code object
  return PyFunction_GET_GLOBALS(fn) == PyModule_GetDict(module) && same_text(code->co_filename, file) &&
         same_text(code->co_name, py::name(definition.name)) &&
         same_text(PyFunction_GET_MODULE(fn), py::name(definition.module)) &&
         is_text(reinterpret_cast<PyFunctionObject*>(fn)->func_qualname, definition.qualname) &&
         definition.defaults_as_defined(fn);
}

// The function `definition` names as it stands in its imported module (a new reference), when it
// is the library's own definition; else empty. A replacement installed before our import (a
// lambda, a functools.wraps wrapper, a changed default) is not taken for the original. The
// lookups may run a colliding key's __eq__; whatever they raise is dropped.
Ref library_function(const LibraryDefinition& definition) {
  using detail::imported_attribute;
  PyObject* module_name = py::name(definition.module);
  Ref module = imported_attribute(module_name, nullptr);
  if (!module || !PyModule_CheckExact(module.get())) return Ref();
  Ref file = imported_attribute(module_name, py::name(py::Name::dunder_file));
  Ref fn;
  if (!definition.owner) {
    fn = imported_attribute(module_name, py::name(definition.name));
  } else if (Ref owner = imported_attribute(module_name, py::name(*definition.owner)); owner && PyType_Check(owner.get())) {
    // borrowed from the class's dict, and taken before anything else can run
    fn = Ref::borrow(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(owner.get()), py::name(definition.name)));
  }
  if (!file || !fn || !is_library_definition(fn.get(), module.get(), file.get(), definition)) return Ref();
  return fn;
}

}  // namespace

void remember_own_functions() {
  for (const char* module : {"base64", "uuid", "json"}) {
    Ref imported = Ref::steal(PyImport_ImportModule(module));
    if (!imported) PyErr_Clear();  // its readers then decline
  }
  detail::g_own_b64encode.remember(library_function(kB64encode).get());
  detail::g_own_uuid_str.remember(library_function(kUuidStr).get());
  detail::g_own_json_dumps.remember(library_function(kJsonDumps).get());
  PyErr_Clear();
}

}  // namespace tevrin::exact
