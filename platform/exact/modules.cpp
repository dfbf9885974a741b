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

// Whether `fn` (borrowed) is the function `qualname` defined in module `module`.
bool is_function_of(PyObject* fn, const char* module, const char* qualname) {
  if (!fn || !PyFunction_Check(fn)) return false;
  PyObject* own_qualname = reinterpret_cast<PyFunctionObject*>(fn)->func_qualname;  // borrowed
  PyObject* own_module = PyFunction_GetModule(fn);                                   // borrowed
  return own_qualname && own_module && PyUnicode_Check(own_qualname) && PyUnicode_Check(own_module) &&
         PyUnicode_CompareWithASCIIString(own_qualname, qualname) == 0 &&
         PyUnicode_CompareWithASCIIString(own_module, module) == 0;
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
    modules.base64_own = detail::is_function_of(encode.get(), "base64", "b64encode");
  }
  return modules;
}

}  // namespace tevrin::exact
