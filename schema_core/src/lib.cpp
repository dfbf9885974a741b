// The module tevrin_core._native: its definition, entry symbols and function table.
#include "platform/binding/guard.h"
#include "platform/binding/module.h"
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/field.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/serialize/serialize.h"
#include "schema_core/src/validate/result_dict.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

namespace {

using py::Ref;

// Two required positional-or-keyword parameters, the shape of most functions here.
constexpr std::string_view kDataSchema[] = {"data", "schema"};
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
constexpr py::ArgumentSpec kValidateSpec = two_parameters("validate", kDataSchema);

constexpr int kFastFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef g_functions[] = {
    {"serialize", py::as_method(py::vectorcall_entry<kSerializeSpec, serialize_body>), kFastFlags,
     "serialize(data, schema)\n--\n\n"
     "Serializes a Python dict or object using a precompiled schema.\n\n"
     "Accepts either a dict (keys are field names) or any object with\n"
     "attributes matching the schema field names.\n\n"
     "Returns a dict of serialized field values (JSON-compatible)."},
    {"validate", py::as_method(py::vectorcall_entry<kValidateSpec, validate_body>), kFastFlags,
     "validate(data, schema)\n--\n\n"
     "Validates a Python dict or object against a schema.\n\n"
     "Returns a dict with `is_valid`, `valid_count`, `error_count`, and `errors`."},
    {"version", py::as_method(py::noargs_entry<py::version_str>), METH_NOARGS | METH_STATIC,
     "version()\n--\n\nReturns the tevrin-core version string."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr py::ClassEntry kClasses[] = {{"Schema", schema_type_object}, {"Field", field_type_object}};

bool init_native_module(PyObject* module) {
  exact::check_decimal_storage();
  return make_result_strs() && py::add_members(module, kClasses, g_functions);
}

using NativeSlots = py::ModuleSlots<init_native_module>;
PyModuleDef g_module = py::module_definition("_native", NativeSlots::slots);

}  // namespace

}  // namespace tevrin::core

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  return PyModuleDef_Init(&tevrin::core::g_module);
}

extern "C" __attribute__((visibility("default"))) PyModuleDef_Slot* PyModExport__native() {
  return tevrin::core::NativeSlots::slots;
}
