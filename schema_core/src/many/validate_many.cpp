// The visit of validate_many: items by position, each held for its checks; within an item the
// fields in declaration order. Errors stand item by item, field by field, rule by rule.
#include "schema_core/src/many/validate_many.h"

#include <optional>
#include <vector>

#include "platform/binding/list_items.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/raw_value.h"
#include "schema_core/src/validate/rules.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

using py::Ref;

namespace {

// The dict path: every field looked up in the item's own storage (no __missing__, no
// subclass __getitem__); each value is held while the raw-value rules run the caller's code.
bool check_dict_item(PyObject* item, const SchemaObject& schema, std::vector<ValidationError>& errors) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const FieldDescriptor& d = descriptors[i];
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(item, schema.keys.names[i], &found) < 0) return false;
    Ref value = Ref::steal(found);
    if (!value || value.get() == Py_None) {
      if (!d.allows_null()) append_required_error(d.name, errors);
      continue;
    }
    if (!validate_raw_value(value.get(), d, errors)) return false;
  }
  return true;
}

// The object path: extraction, whose failure ends the call, then the engine's rules.
bool check_object_item(PyObject* item, const SchemaObject& schema, std::vector<ValidationError>& errors) {
  std::optional<ValidationReport> report = validate_record(item, schema);
  if (!report) return false;
  errors.insert(errors.end(), std::make_move_iterator(report->errors.begin()),
                std::make_move_iterator(report->errors.end()));
  return true;
}

Ref validate_items(PyObject* list, const SchemaObject& schema) {
  py::ListItems items(list);
  // Fields times the items at the start, whatever the visit then reaches.
  uint64_t checks = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(items.start_length()),
                             static_cast<uint64_t>(schema.contents.descriptors.size()), &checks)) {
    checks = UINT64_MAX;
  }
  std::vector<ValidationError> errors;
  while (Ref item = items.next()) {
    const bool ok = PyDict_Check(item.get()) ? check_dict_item(item.get(), schema, errors)
                                             : check_object_item(item.get(), schema, errors);
    if (!ok) return Ref();
  }
  return report_to_dict(make_report(std::move(errors), checks));
}

}  // namespace

Ref validate_many_body(PyObject* const* slots) {
  if (!py::check_list_argument(slots[0], "data_list")) return Ref();
  Ref list = Ref::borrow(slots[0]);
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) { return validate_items(list.get(), schema); });
}

}  // namespace tevrin::core
