// validate(): every field read and judged by the validation engine; its result dict is made from
// the schema's compiled objects (result_templates.h), a report's from result_dict.h.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/validate/result_dict.h"

namespace tevrin::core {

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
