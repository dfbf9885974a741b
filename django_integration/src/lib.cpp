// The module tevrin_django: its definition, entry symbols and function table. It lives in the
// same library file as tevrin_core._native and shares only the binding layer's objects.
#include "django_integration/src/descriptors.h"
#include "django_integration/src/model_schema.h"
#include "platform/binding/guard.h"
#include "platform/binding/module.h"
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/validate/result_dict.h"

namespace tevrin::django {

namespace {

using py::Ref;

constexpr std::string_view kExtractModelFieldsParams[] = {"model_class"};
constexpr py::ArgumentSpec kExtractModelFieldsSpec{
    .function_name = "extract_model_fields",
    .positional = kExtractModelFieldsParams,
    .positional_count = 1,
    .positional_only = 0,
    .required_positional = 1,
    .class_name = {},
};

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Registered in this order after the class: serialize_instance, serialize_batch,
// serialize_values_list, validate_instance, extract_model_fields, serialize_fields,
// validate_fields, version. The serialize and validate entries are not built yet.
PyMethodDef g_functions[] = {
    {"extract_model_fields",
     py::as_method(py::vectorcall_entry<kExtractModelFieldsSpec, extract_model_fields>), kFastcall,
     "extract_model_fields(model_class)\n--\n\n"
     "Extracts field descriptors from a Django model class.\n\n"
     "Returns a list of dicts. For repeated use, prefer `ModelSchema(model_class)`\n"
     "which caches the result."},
    {"version", py::as_method(py::noargs_entry<py::version_str>), METH_NOARGS | METH_STATIC,
     "version()\n--\n\nReturns the tevrin-django version string."},
    {nullptr, nullptr, 0, nullptr},
};

constexpr py::ClassEntry kClasses[] = {{"ModelSchema", model_schema_type_object}};

// The validating functions return the core engine's result dicts.
bool init_django_module(PyObject* module) {
  exact::check_decimal_storage();
  return core::make_result_strs() && py::add_members(module, kClasses, g_functions);
}

using DjangoSlots = py::ModuleSlots<init_django_module>;
PyModuleDef g_module = py::module_definition("tevrin_django", DjangoSlots::slots);

}  // namespace

}  // namespace tevrin::django

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tevrin_django() {
  return PyModuleDef_Init(&tevrin::django::g_module);
}

extern "C" __attribute__((visibility("default"))) PyModuleDef_Slot* PyModExport_tevrin_django() {
  return tevrin::django::DjangoSlots::slots;
}
