// The validation result dict that every validating function of both modules returns.
#pragma once
#include <string_view>

#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// Makes the shared strs of the fixed error codes and param keys (the result dicts and a
// schema's compiled error objects hold them), unless that was done already;
// every module that returns result dicts calls it from its exec slot. False with the
// exception pending (the next call makes the rest).
bool make_result_strs() noexcept;

// The shared str of a fixed error code or param key (a new reference to the one
// make_result_strs() made), or a new str of any other text. Empty with the exception pending
// on failure.
py::Ref fixed_or_new_str(std::string_view text);

// {"field", "message", "code", "params"}: one error of a result dict, fresh objects (the fixed
// error codes and param keys are shared strs). Empty with the exception pending on failure.
py::Ref error_to_dict(const ValidationError& error);

// {"valid_count", "error_count", "is_valid", "errors": [{"field", "message", "code", "params"}]},
// fresh objects on every call (the fixed error codes and param keys are shared strs). Empty
// with the exception pending on failure.
py::Ref report_to_dict(const ValidationReport& report);

}  // namespace tevrin::core
