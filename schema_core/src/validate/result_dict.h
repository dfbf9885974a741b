// The validation result dict that every validating function of both modules returns.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// Where the keys of a result dict and of an error dict sit, in the order the result dicts of
// every validating function give them.
enum ResultKeyAt : size_t { kValidCountAt, kErrorCountAt, kIsValidAt, kErrorsAt };
enum ErrorKeyAt : size_t { kFieldAt, kMessageAt, kCodeAt, kParamsAt };

// Makes the shared strs of the fixed error codes and param keys (the result dicts and a
// schema's compiled error objects hold them) and the key templates of the result and error
// dicts, unless that was done already;
// every module that returns result dicts calls it from its exec slot. False with the
// exception pending (the next call makes the rest).
bool make_result_strs() noexcept;

// The shared str of a fixed error code or param key (a new reference to the one
// make_result_strs() made), or a new str of any other text. Empty with the exception pending
// on failure.
py::Ref fixed_or_new_str(std::string_view text);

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

// {"valid_count", "error_count", "is_valid", "errors"}: a new result dict around `errors`
// (borrowed: a finished list, or None in a template that a copy fills in). Empty with the
// exception pending on failure.
py::Ref make_result_dict(uint64_t valid_count, uint64_t error_count, PyObject* errors);

// {"field", "message", "code", "params"}: one error of a result dict, fresh dicts (the fixed
// error codes and param keys are shared strs, and so are repeated texts when `texts` is given).
// Empty with the exception pending on failure.
py::Ref error_to_dict(const ValidationError& error, RecentTexts* texts = nullptr);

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

// {"valid_count", "error_count", "is_valid", "errors": [{"field", "message", "code", "params"}]},
// fresh objects on every call (the fixed error codes and param keys are shared strs). Empty
// with the exception pending on failure.
py::Ref report_to_dict(const ValidationReport& report);

}  // namespace tevrin::core
