// The module tevrin_django: its definition, entry symbols and function table. It lives in the
// same library file as tevrin_core._native and shares only the binding layer's objects.
#include "django_integration/src/descriptors.h"
#include "django_integration/src/model_schema.h"
#include "django_integration/src/serialize.h"
#include "django_integration/src/validate.h"
#include "platform/binding/args.h"
#include "platform/binding/dict_storage.h"
#include "platform/binding/guard.h"
#include "platform/binding/module.h"
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/validate/result_dict.h"

namespace tevrin::django {

namespace {

using py::Ref;

using py::required_parameters;

// Each Python function is put together in steps: an array of parameter names feeds an
// ArgumentSpec, the spec and a body become template arguments of vectorcall_entry, and the
// resulting entry goes into g_functions. A call to serialize_batch thus passes through
// kSerializeBatchSpec before it reaches serialize_batch_body. Importing the module runs
// init_django_module, which makes its checks and prepares shared strings before it adds the class
// and the functions. Both exported symbols at the end lead to the same slots, so the module is set
// up alike whichever one the interpreter uses.
constexpr std::string_view kInstanceSchema[] = {"instance", "schema"};
constexpr std::string_view kInstancesSchema[] = {"instances", "schema"};
constexpr std::string_view kRowsSchema[] = {"rows", "schema"};
constexpr std::string_view kFieldDescriptorsValues[] = {"field_descriptors", "values"};
// Differs from the array above only in its first name. The names also appear in the signature line
// of each docstring, which CPython shows as the function's text signature, so a rename has to be
// made in both places.
constexpr std::string_view kDescriptorsValues[] = {"descriptors", "values"};

// The specs must stay constexpr because they are used as template arguments below. The order of
// the names matters too, as a body receives its arguments by position.
constexpr py::ArgumentSpec kSerializeInstanceSpec = required_parameters("serialize_instance", kInstanceSchema);
constexpr py::ArgumentSpec kSerializeBatchSpec = required_parameters("serialize_batch", kInstancesSchema);
constexpr py::ArgumentSpec kSerializeValuesListSpec = required_parameters("serialize_values_list", kRowsSchema);
constexpr py::ArgumentSpec kValidateInstanceSpec = required_parameters("validate_instance", kInstanceSchema);
constexpr py::ArgumentSpec kSerializeFieldsSpec = required_parameters("serialize_fields", kFieldDescriptorsValues);
constexpr py::ArgumentSpec kValidateFieldsSpec = required_parameters("validate_fields", kDescriptorsValues);

constexpr std::string_view kExtractModelFieldsParams[] = {"model_class"};
// With a single name in the array, the body reads the model class from slots[0] without looking at
// a count.
constexpr py::ArgumentSpec kExtractModelFieldsSpec = required_parameters("extract_model_fields", kExtractModelFieldsParams);

// CPython refuses METH_STATIC in the method table of a module definition, so g_functions is passed
// to add_members and could not be moved into g_module with these flags. FASTCALL with KEYWORDS
// means that an entry gets an argument array, a count and a tuple of keyword names.
constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Registered in this order, after the class.
PyMethodDef g_functions[] = {
    {"serialize_instance", py::as_method(py::vectorcall_entry<kSerializeInstanceSpec, serialize_instance_body>),
     kFastcall,
     "serialize_instance(instance, schema)\n--\n\n"
     "Serializes a single Django model instance using a precompiled schema.\n\n"
     "This is the main fast path: every field value of the instance is read by attribute\n"
     "lookup within one call into native code, serialized and returned as a dict, instead of\n"
     "crossing between Python and native code for every field.\n\n"
     "Args:\n"
     "    instance: A Django model instance (e.g., `my_obj`).\n"
     "    schema: A `ModelSchema` compiled from the model class.\n\n"
     "Returns:\n"
     "    A dict of serialized field values (JSON-compatible).\n\n"
     "Raises:\n"
     "    ValueError: On serialization failure.\n"
     "    TypeError: On type conversion failure."},
    {"serialize_batch", py::as_method(py::vectorcall_entry<kSerializeBatchSpec, serialize_batch_body>), kFastcall,
     "serialize_batch(instances, schema)\n--\n\n"
     "Serializes a batch of Django model instances using a precompiled schema.\n\n"
     "All instances are handled in a single call into native code, which returns a list of dicts.\n\n"
     "Args:\n"
     "    instances: A list of Django model instances.\n"
     "    schema: A `ModelSchema` compiled from the model class.\n\n"
     "Returns:\n"
     "    A list of dicts, one per instance."},
    {"serialize_values_list",
     py::as_method(py::vectorcall_entry<kSerializeValuesListSpec, serialize_values_list_body>), kFastcall,
     "serialize_values_list(rows, schema)\n--\n\n"
     "Serializes the rows of a query's `values_list()`, collected in a list, using a\n"
     "precompiled schema, with one crossing into native code for the whole batch.\n\n"
     "Rows may be plain tuples or named tuples. Each row is read by index (its tuple\n"
     "position, in the order of the schema's `field_names_list`), not by attribute lookup, so\n"
     "no Python method is dispatched per field."},
    {"validate_instance", py::as_method(py::vectorcall_entry<kValidateInstanceSpec, validate_instance_body>),
     kFastcall,
     "validate_instance(instance, schema)\n--\n\n"
     "Validates a Django model instance against its schema.\n\n"
     "The field values are extracted and run through the core engine's validator.\n\n"
     "Args:\n"
     "    instance: A Django model instance.\n"
     "    schema: A `ModelSchema` compiled from the model class.\n\n"
     "Returns:\n"
     "    A dict with `valid_count`, `error_count`, `errors`, and `is_valid`."},
    {"extract_model_fields",
     py::as_method(py::vectorcall_entry<kExtractModelFieldsSpec, extract_model_fields>), kFastcall,
     "extract_model_fields(model_class)\n--\n\n"
     "Extracts field descriptors from a Django model class.\n\n"
     "Returns a list of dicts. For repeated use, prefer `ModelSchema(model_class)`\n"
     "which caches the result."},
    {"serialize_fields", py::as_method(py::vectorcall_entry<kSerializeFieldsSpec, serialize_fields_body>), kFastcall,
     "serialize_fields(field_descriptors, values)\n--\n\n"
     "Serializes field values from a dict (legacy API — prefer `serialize_instance`)."},
    {"validate_fields", py::as_method(py::vectorcall_entry<kValidateFieldsSpec, validate_fields_body>), kFastcall,
     "validate_fields(descriptors, values)\n--\n\n"
     "Validates field values from a list (legacy API — prefer `validate_instance`)."},
    {"version", py::as_method(py::noargs_entry<py::version_str>), METH_NOARGS | METH_STATIC,
     "version()\n--\n\nReturns the tevrin-django version string."},
    {nullptr, nullptr, 0, nullptr},
};

// The four functions with a schema parameter need an instance of this class, so Python code must
// be able to reach it from the module.
constexpr py::ClassEntry kClasses[] = {{"ModelSchema", model_schema_type_object}};

// The validating functions return the core engine's result dicts.
bool init_django_module(PyObject* module) {
  // A false result makes the import fail. CPython expects an exception to be set by then and
  // otherwise reports a SystemError of its own, so a step added here has to set one before it
  // returns false.
  if (!py::check_dict_storage()) return false;
  // These run before any member is added, so no function of this module can be reached from Python
  // until they are done.
  exact::check_decimal_storage();
  exact::remember_own_functions();
  // The strings come first because the validating functions build their result dicts with them; if
  // they cannot be made, the && leaves the module without members.
  return core::make_result_strs() && py::add_members(module, kClasses, g_functions);
}

using DjangoSlots = py::ModuleSlots<init_django_module>;
// Not const, because PyModuleDef_Init writes to the definition. It has static storage since the
// interpreter keeps a pointer to it for as long as the module lives.
PyModuleDef g_module = py::module_definition("tevrin_django", DjangoSlots::slots);

}  // namespace

}  // namespace tevrin::django

// Returns the definition and not a finished module: the import system creates the module itself
// and then runs the slots. The part of the symbol after PyInit_ must equal the module's name, and
// extern "C" keeps it unmangled so that the lookup finds it.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tevrin_django() {
  return PyModuleDef_Init(&tevrin::django::g_module);
}

// The entry for interpreters that take a module's slots directly. g_module plays no part on this
// road, so anything set only there would not reach the module; a new setting belongs in the slots.
extern "C" __attribute__((visibility("default"))) PyModuleDef_Slot* PyModExport_tevrin_django() {
  return tevrin::django::DjangoSlots::slots;
}
