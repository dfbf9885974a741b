// The visit of validate_many: items by position, each held for its checks; within an item the
// fields in declaration order. Errors stand item by item, field by field, rule by rule.
#include "schema_core/src/many/validate_many.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/list_items.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/raw_value.h"
#include "schema_core/src/validate/rules.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

using py::Ref;

namespace {

// The errors of one item, turned into result entries as soon as the item is done, and the
// fields that have failed so far (the distinct names that lower valid_count).
class Collected {
 public:
  explicit Collected(const SchemaObject& schema) : schema_(schema), failed_(schema.contents.descriptors.size()) {}

  std::vector<ValidationError>& item_errors() { return item_errors_; }

  // Records that field `index` failed (its entries are in item_errors()).
  void failed(size_t index) { failed_[index] = true; }
  // The same for an error found by the engine's rules, known by its field's name.
  void failed(std::string_view name) {
    const std::vector<std::string>& names = schema_.contents.names;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return failed(i);
    }
  }

  // Hands the item's errors on to the result list.
  bool end_item() {
    const bool ok = list_.append(item_errors_);
    item_errors_.clear();
    return ok;
  }

  // checks_made minus the distinct names of the failed fields (names compared as text: two
  // fields may share one), never below 0; then the result dict.
  Ref result(uint64_t checks_made) {
    std::vector<std::string_view> names;
    for (size_t i = 0; i < failed_.size(); ++i) {
      if (failed_[i]) names.push_back(schema_.contents.names[i]);
    }
    std::sort(names.begin(), names.end());
    const uint64_t distinct = static_cast<uint64_t>(std::unique(names.begin(), names.end()) - names.begin());
    return list_.result_dict(checks_made > distinct ? checks_made - distinct : 0);
  }

 private:
  const SchemaObject& schema_;
  std::vector<bool> failed_;
  std::vector<ValidationError> item_errors_;
  ErrorList list_;
};

// The dict path: every field looked up in the item's own storage (no __missing__, no
// subclass __getitem__); each value is held while the raw-value rules run the caller's code,
// after which the module facts of the exact readers are taken again.
bool check_dict_item(PyObject* item, const SchemaObject& schema, Collected& collected) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  std::vector<ValidationError>& errors = collected.item_errors();
  exact::Modules modules = exact::Modules::take(schema.keys.module_needs);
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const FieldDescriptor& d = descriptors[i];
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(item, schema.keys.names[i], &found) < 0) return false;
    Ref value = Ref::steal(found);
    const size_t before = errors.size();
    if (!value || value.get() == Py_None) {
      if (!d.allows_null()) append_required_error(d.name, errors);
    } else {
      bool caller_code_ran = false;
      if (!validate_raw_value(modules, value.get(), d, errors, &caller_code_ran)) return false;
      if (caller_code_ran) modules = exact::Modules::take(schema.keys.module_needs);
    }
    if (errors.size() != before) collected.failed(i);
  }
  return true;
}

// The object path: extraction, whose failure ends the call, then the engine's rules.
bool check_object_item(PyObject* item, const SchemaObject& schema, Collected& collected) {
  std::optional<ValidationReport> report = validate_record(item, schema);
  if (!report) return false;
  for (ValidationError& error : report->errors) {
    collected.failed(error.field);
    collected.item_errors().push_back(std::move(error));
  }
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
  Collected collected(schema);
  while (Ref item = items.next()) {
    const bool ok = PyDict_Check(item.get()) ? check_dict_item(item.get(), schema, collected)
                                             : check_object_item(item.get(), schema, collected);
    if (!ok || !collected.end_item()) return Ref();
  }
  return collected.result(checks);
}

}  // namespace

Ref validate_many_body(PyObject* const* slots) {
  if (!py::check_list_argument(slots[0], "data_list")) return Ref();
  Ref list = Ref::borrow(slots[0]);
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) { return validate_items(list.get(), schema); });
}

}  // namespace tevrin::core
