// The module tevrin_core._native: its definition, entry symbols and function table.
#include "platform/binding/args.h"
#include "platform/binding/dict_storage.h"
#include "platform/binding/guard.h"
#include "platform/binding/module.h"
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/batch/batch_stats.h"
#include "schema_core/src/batch/ids.h"
#include "schema_core/src/batch/names.h"
#include "schema_core/src/batch/risk.h"
#include "schema_core/src/declare/field.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/serialize_many.h"
#include "schema_core/src/many/validate_many.h"
#include "schema_core/src/serialize/serialize.h"
#include "schema_core/src/validate/result_dict.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

namespace {

using py::Ref;

using py::required_parameters;
// Assembles the Python extension module from function bodies and classes defined elsewhere. The
// parameter names become argument specs at compile time, each spec is joined with its body into an
// entry of the function table, and init_native_module adds that table and the two classes to the
// module. The two exported symbols give the interpreter the same slots, one through a module
// definition and one directly. The storage checks and the shared result strings come before the
// members are added.
constexpr std::string_view kDataSchema[] = {"data", "schema"};
constexpr std::string_view kDataListSchema[] = {"data_list", "schema"};
constexpr std::string_view kNames[] = {"names"};
constexpr std::string_view kIds[] = {"ids"};
constexpr std::string_view kRecords[] = {"records"};
constexpr std::string_view kValues[] = {"values"};
// The array supplies the parameter names and the first argument the function's own name, so
// serialize and validate can share kDataSchema. Changing a string in an array changes the keyword
// that Python callers write.
constexpr py::ArgumentSpec kSerializeSpec = required_parameters("serialize", kDataSchema);
constexpr py::ArgumentSpec kSerializeManySpec = required_parameters("serialize_many", kDataListSchema);
constexpr py::ArgumentSpec kValidateSpec = required_parameters("validate", kDataSchema);
constexpr py::ArgumentSpec kValidateManySpec = required_parameters("validate_many", kDataListSchema);
constexpr py::ArgumentSpec kNamesBatchSpec = required_parameters("validate_names_batch", kNames);
constexpr py::ArgumentSpec kIdsBatchSpec = required_parameters("validate_ids_batch", kIds);
constexpr py::ArgumentSpec kRiskBatchSpec = required_parameters("compute_risk_batch", kRecords);
constexpr py::ArgumentSpec kBatchStatsSpec = required_parameters("batch_stats", kValues);

// The fast calling convention passes the arguments as a C array with a tuple of keyword names, so
// no argument tuple or dict is built for a call. CPython refuses METH_STATIC for functions listed
// in a module definition, which is why this table goes through py::add_members instead.
constexpr int kFastFlags = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// CPython takes the part of each text before the "--" line as the signature shown by help() and
// inspect. Nothing ties it to the spec in the same entry, so a renamed parameter must be changed
// in both. The entry of nulls ends the table and must stay last. The version function takes no
// arguments and so needs neither a spec nor the fast flags.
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
    {"validate_names_batch", py::as_method(py::vectorcall_entry<kNamesBatchSpec, validate_names_batch_body>),
     kFastFlags,
     "validate_names_batch(names)\n--\n\n"
     "Validates a batch of person names in parallel.\n\n"
     "Each name is checked for: at most 120 characters, at least one space, no digits,\n"
     "and only alphabetic, space and hyphen characters.\n\n"
     "Returns a list of dicts: [{\"valid\": bool, \"errors\": [str]}]."},
    {"validate_ids_batch", py::as_method(py::vectorcall_entry<kIdsBatchSpec, validate_ids_batch_body>), kFastFlags,
     "validate_ids_batch(ids)\n--\n\n"
     "Validates a batch of national IDs against the pattern `^\\d{8}-\\d{4}$`.\n\n"
     "The fixed positions are checked directly, without a regular-expression engine.\n\n"
     "Returns a list of booleans."},
    {"compute_risk_batch", py::as_method(py::vectorcall_entry<kRiskBatchSpec, compute_risk_batch_body>), kFastFlags,
     "compute_risk_batch(records)\n--\n\n"
     "Computes risk scores for a batch of records in parallel.\n\n"
     "Extracts credit_score, debt_to_income_ratio, loan_amount, age and interest_rate\n"
     "from each dict, then runs the scoring formula (logarithm, square root, clamp)\n"
     "across all records on the worker pool.\n\n"
     "Returns a list of floats."},
    {"batch_stats", py::as_method(py::vectorcall_entry<kBatchStatsSpec, batch_stats_body>), kFastFlags,
     "batch_stats(values)\n--\n\n"
     "Computes batch statistics (mean, median, stdev, min, max)\n"
     "with one parallel pass for the sum and the sum of squares,\n"
     "followed by a parallel sort for the median.\n\n"
     "Returns a dict with mean, median, stdev, min, max, count."},
    {"version", py::as_method(py::noargs_entry<py::version_str>), METH_NOARGS | METH_STATIC,
     "version()\n--\n\nReturns the tevrin-core version string."},
    {nullptr, nullptr, 0, nullptr},
};

// Holds the functions that return the type objects, not the objects themselves, because a static
// type has to be readied before it can be used.
constexpr py::ClassEntry kClasses[] = {{"Schema", schema_type_object}, {"Field", field_type_object}};

// Runs once for each module object being set up, and false makes the setup fail. The dict storage
// check comes first and stops everything after it when it does not hold.
bool init_native_module(PyObject* module) {
  if (!py::check_dict_storage()) return false;
  exact::check_decimal_storage();
  exact::remember_own_functions();
  // The order matters: the && stops at a failure, so no function can be reached through the module
  // before the result strings exist.
  return make_result_strs() && py::add_members(module, kClasses, g_functions);
}

using NativeSlots = py::ModuleSlots<init_native_module>;
// Has static storage because the interpreter keeps a pointer to it for as long as the module
// lives. It is not const, since PyModuleDef_Init writes to its header.
PyModuleDef g_module = py::module_definition("_native", NativeSlots::slots);

}  // namespace

}  // namespace tevrin::core

// The import system looks this symbol up by name, PyInit_ followed by the module's last name part
// "_native", hence the two underscores. It returns the definition and not a finished module; the
// interpreter creates the module afterwards and then runs the slots. The C linkage keeps the name
// unmangled, and the visibility attribute exports it even when the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
  return PyModuleDef_Init(&tevrin::core::g_module);
}

// An interpreter that knows the PyModExport_ hook takes the slot array from here and needs no
// PyModuleDef. It is the array that g_module uses, so a change to the slots reaches both ways of
// loading.
extern "C" __attribute__((visibility("default"))) PyModuleDef_Slot* PyModExport__native() {
  return tevrin::core::NativeSlots::slots;
}
