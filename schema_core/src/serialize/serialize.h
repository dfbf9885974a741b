// serialize_record (one Python record to its serialized dict) and the `serialize` function.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::core {

// The serialized dict of `record` (borrowed): every field extracted in declaration order, then
// rendered; keys in sorted order. Empty with the exception pending on failure.
py::Ref serialize_record(PyObject* record, const SchemaObject& schema);

// serialize(data, schema): the body behind the binding layer.
py::Ref serialize_body(PyObject* const* slots);

}  // namespace tevrin::core
