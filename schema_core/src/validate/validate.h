// validate(): extraction of every field followed by the validation engine, and the
// validation result dict that every validating function returns.
#pragma once
#include <optional>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::core {

// {"valid_count", "error_count", "is_valid", "errors": [{"field", "message", "code", "params"}]},
// fresh objects on every call. Empty with the exception pending on failure.
py::Ref report_to_dict(const ValidationReport& report);

// The report of one record (borrowed) against `schema`; nullopt with the extraction error
// pending.
std::optional<ValidationReport> validate_record(PyObject* record, const SchemaObject& schema);
// The same record's result dict, as report_to_dict would make it from that report, built from
// the schema's compiled objects. Empty with the exception pending.
py::Ref validate_result(PyObject* record, const SchemaObject& schema);

// validate(data, schema): the body behind the binding layer.
py::Ref validate_body(PyObject* const* slots);

}  // namespace tevrin::core
