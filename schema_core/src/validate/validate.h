// validate(): extraction of every field followed by the validation engine, and the
// validation result dict that every validating function returns.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::core {

// {"valid_count", "error_count", "is_valid", "errors": [{"field", "message", "code", "params"}]},
// fresh objects on every call. Empty with the exception pending on failure.
py::Ref report_to_dict(const ValidationReport& report);

// Texts repeat from error to error (the same field, the same message for the same limit), and
// a long report would otherwise make a new str for every one: the texts made last are kept and
// their strs shared (strs are immutable, and each result still gets objects of its own).
class RecentTexts {
 public:
  // The str of `text` (new reference); empty with the exception pending.
  py::Ref str(std::string_view text);

 private:
  struct Entry {
    std::string text;
    py::Ref object;
  };
  std::array<Entry, 32> entries_;  // a record's errors seldom have more distinct texts
  size_t next_ = 0;
};

// The entries of a result dict's "errors", made as the errors are found, so that a long run of
// records (validate_many) never holds all its errors as native records at once. They are kept
// as owned references and put into the list only by result_dict, so no Python code that runs
// meanwhile (the caller's, or gc.get_objects()) can see or change a partial list.
class ErrorList {
 public:
  // Appends the error dicts in order; false with the exception pending.
  bool append(std::span<const ValidationError> errors);
  // Appends one error dict made elsewhere (stolen; empty means its exception is pending).
  bool append(py::Ref entry);
  uint64_t size() const { return entries_.size(); }
  // The result dict with the entries, in order, as its "errors" (new reference); the entries
  // are handed over. Empty with the exception pending.
  py::Ref result_dict(uint64_t valid_count);

 private:
  std::vector<py::Ref> entries_;
  RecentTexts texts_;
};

// The report of one record (borrowed) against `schema`, field by field on the calling thread
// whatever its width (the worker pool is never started); nullopt with the extraction error
// pending.
std::optional<ValidationReport> validate_record(PyObject* record, const SchemaObject& schema);
// The same record's result dict, as report_to_dict would make it from that report, built from
// the schema's compiled objects. Empty with the exception pending.
py::Ref validate_result(PyObject* record, const SchemaObject& schema);

// validate(data, schema): the body behind the binding layer.
py::Ref validate_body(PyObject* const* slots);

}  // namespace tevrin::core
