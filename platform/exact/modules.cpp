// The module facts the exact readers go by, and the lookups that find them.
#include <atomic>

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

void remember_own_functions() {
  using detail::imported_attribute;
  for (const char* module : {"base64", "uuid", "json"}) {
    Ref imported = Ref::steal(PyImport_ImportModule(module));
    if (!imported) PyErr_Clear();  // its readers then decline
  }
  Ref encode = imported_attribute(py::name(py::Name::base64_module), py::name(py::Name::b64encode));
  detail::g_own_b64encode.remember(encode.get());
  Ref dumps = imported_attribute(py::name(py::Name::json), py::name(py::Name::dumps));
  detail::g_own_json_dumps.remember(dumps.get());
  Ref uuid = imported_attribute(py::name(py::Name::uuid_module), py::name(py::Name::uuid_class));
  if (uuid && PyType_Check(uuid.get())) {
    // borrowed from the class's dict, which holds it while no Python code runs
    detail::g_own_uuid_str.remember(_PyType_Lookup(reinterpret_cast<PyTypeObject*>(uuid.get()), py::name(py::Name::dunder_str)));
  }
  PyErr_Clear();
}

}  // namespace tevrin::exact
