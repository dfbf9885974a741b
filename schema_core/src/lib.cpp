// The module tevrin_core._native: its definition, entry symbols and function table.
#include "platform/binding/guard.h"
#include "platform/binding/module.h"
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/field.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/serialize_many.h"
#include "schema_core/src/many/validate_many.h"
#include "schema_core/src/serialize/serialize.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

namespace {

using py::Ref;

Ref version_body() { return Ref::steal(PyUnicode_FromStringAndSize("1.0.1", 5)); }

// Two required positional-or-keyword parameters, the shape of most functions here.
constexpr std::string_view kDataSchema[] = {"data", "schema"};
constexpr std::string_view kDataListSchema[] = {"data_list", "schema"};
constexpr py::ArgumentSpec two_parameters(std::string_view name, const std::string_view* params) {
  return py::ArgumentSpec{.function_name = name,
                          .positional = params,
                          .positional_count = 2,
                          .positional_only = 0,
                          .required_positional = 2,
                          .keyword_only = nullptr,
                          .keyword_only_count = 0,
                          .class_name = {}};
}
constexpr py::ArgumentSpec kSerializeSpec = two_parameters("serialize", kDataSchema);
constexpr py::ArgumentSpec kSerializeManySpec = two_parameters("serialize_many", kDataListSchema);
constexpr py::ArgumentSpec kValidateSpec = two_parameters("validate", kDataSchema);
constexpr py::ArgumentSpec kValidateManySpec = two_parameters("validate_many", kDataListSchema);

constexpr int kFastFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef g_functions[] = {
    {"serialize", py::as_method(py::vectorcall_entry<kSerializeSpec, serialize_body>), kFastFlags,
     "serialize(data, schema)\n--\n\n"
     "Serializes a Python dict or object using a precompiled schema.\n\n"
     "Accepts either a dict (keys are field names) or any object with\n"
     "attributes matching the schema field names.\n\n"
     "Returns a dict of serialized field values (JSON-compatible)."},
    {"serialize_many", py::as_method(py::vectorcall_entry<kSerializeManySpec, serialize_many_body>), kFastFlags,
     "serialize_many(data_list, schema)\n--\n\n"
     "Serializes a list of dicts or objects using a precompiled schema.\n\n"
     "Returns a list of dicts. A dict input is shallow-copied with `PyDict_Copy`\n"
     "in a single call, and only the fields that need conversion are then\n"
     "overwritten (Decimal→str, UUID→str, DateTime→isoformat, Bytes→base64).\n"
     "Passthrough fields (str, int, float, bool, list, dict) are never touched."},
    {"validate", py::as_method(py::vectorcall_entry<kValidateSpec, validate_body>), kFastFlags,
     "validate(data, schema)\n--\n\n"
     "Validates a Python dict or object against a schema.\n\n"
     "Returns a dict with `is_valid`, `valid_count`, `error_count`, and `errors`."},
    {"validate_many", py::as_method(py::vectorcall_entry<kValidateManySpec, validate_many_body>), kFastFlags,
     "validate_many(data_list, schema)\n--\n\n"
     "Validates a list of dicts or objects against a schema.\n\n"
     "Returns a combined validation report. For dict inputs, validates inline\n"
     "without creating intermediate FieldValue representations — avoids heap\n"
     "allocations for str fields (uses Python `len()` directly) and skips\n"
     "extraction entirely for bool fields (type check only)."},
    {"version", py::as_method(py::noargs_entry<version_body>), METH_NOARGS | METH_STATIC,
     "version()\n--\n\nReturns the tevrin-core version string."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr py::ClassEntry kClasses[] = {{"Schema", schema_type_object}, {"Field", field_type_object}};

bool init_native_module(PyObject* module) {
  exact::check_decimal_storage();
  exact::remember_own_functions();
  return py::add_members(module, kClasses, g_functions);
}

int exec_native_module(PyObject* module) { return py::run_exec_slot(module, init_native_module); }

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_native_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef g_module = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_native",
    .m_doc = "The native extension module.",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = g_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

}  // namespace tevrin::core

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  return PyModuleDef_Init(&tevrin::core::g_module);
}

extern "C" __attribute__((visibility("default"))) PyModuleDef_Slot* PyModExport__native() {
  return tevrin::core::g_slots;
}
