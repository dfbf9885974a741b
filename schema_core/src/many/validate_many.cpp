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
#include "schema_core/src/validate/result_templates.h"
#include "schema_core/src/validate/rules.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::core {

using py::Ref;

namespace {

// The result entries, made as the errors are found, and the fields that have failed so far
// (the distinct names that lower valid_count).
class Collected {
 public:
  explicit Collected(const SchemaObject& schema) : schema_(schema), failed_(schema.contents.descriptors.size()) {}

  // Field i failed `rules` of its constraints: the entries come from the schema's compiled
  // error objects, as validate() makes them.
  bool rule_errors(size_t i, RuleSet rules, uint64_t length) {
    failed_[i] = true;
    for (; rules != 0; rules = without_first(rules)) {
      if (!list_.append(schema_.results.rule_error(i, first_rule(rules), length))) return false;
    }
    return true;
  }
  // Field i is required but absent or None, or failed its raw type test.
  bool required(size_t i) {
    return one_error(i, [&](std::vector<ValidationError>& out) { append_required_error(name(i), out); });
  }
  bool wrong_type(size_t i) {
    return one_error(i, [&](std::vector<ValidationError>& out) {
      append_raw_type_error(name(i), schema_.contents.descriptors[i].field_type.type_code, out);
    });
  }
  // The engine's errors of an object item, in order.
  bool engine_errors(const std::vector<ValidationError>& errors) {
    for (const ValidationError& error : errors) mark_failed(error.field);
    return list_.append(errors);
  }

  // checks_made minus the distinct names of the failed fields (names compared as text: two
  // fields may share one), never below 0; then the result dict.
  Ref result(uint64_t checks_made) {
    std::vector<std::string_view> names;
    for (size_t i = 0; i < failed_.size(); ++i) {
      if (failed_[i]) names.push_back(name(i));
    }
    std::sort(names.begin(), names.end());
    const uint64_t distinct = static_cast<uint64_t>(std::unique(names.begin(), names.end()) - names.begin());
    return list_.result_dict(checks_made > distinct ? checks_made - distinct : 0);
  }

 private:
  std::string_view name(size_t i) const { return schema_.contents.names[i]; }

  template <class Make>
  [[gnu::cold]] bool one_error(size_t i, Make make) {
    failed_[i] = true;
    std::vector<ValidationError> errors;
    make(errors);
    return list_.append(errors);
  }

  void mark_failed(std::string_view field) {
    for (size_t i = 0; i < failed_.size(); ++i) {
      if (name(i) == field) {
        failed_[i] = true;
        return;
      }
    }
  }

  const SchemaObject& schema_;
  std::vector<bool> failed_;
  ErrorList list_;
};

// The dict path: every field looked up in the item's own storage (no __missing__, no
// subclass __getitem__); each value is held while the raw-value rules run the caller's code,
// after which the module facts of the exact readers are taken again.
bool check_dict_item(PyObject* item, const SchemaObject& schema, Collected& collected) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  exact::Modules modules = exact::Modules::take(schema.keys.module_needs);
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const FieldDescriptor& d = descriptors[i];
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(item, schema.keys.names[i].get(), &found) < 0) return false;
    Ref value = Ref::steal(found);
    if (!value || value.get() == Py_None) {
      if (!d.allows_null() && !collected.required(i)) return false;
      continue;
    }
    RawVerdict verdict;
    bool caller_code_ran = false;
    if (!validate_raw_value(modules, value.get(), d, &verdict, &caller_code_ran)) return false;
    if (caller_code_ran) modules = exact::Modules::take(schema.keys.module_needs);
    if (verdict.wrong_type) {
      if (!collected.wrong_type(i)) return false;
    } else if (verdict.failed != 0 && !collected.rule_errors(i, verdict.failed, verdict.length)) {
      return false;
    }
  }
  return true;
}

// The object path: extraction, whose failure ends the call, then the engine's rules.
bool check_object_item(PyObject* item, const SchemaObject& schema, Collected& collected) {
  std::optional<ValidationReport> report = validate_record(item, schema);
  return report && collected.engine_errors(report->errors);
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
    if (!ok) return Ref();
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
