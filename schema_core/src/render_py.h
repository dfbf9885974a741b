// Rendering a typed value straight into a Python object.
#pragma once
#include "platform/binding/ref.h"
#include "schema_core/src/records.h"

namespace tevrin::core {

// A new reference to the value as serialize returns it (empty with an exception pending):
// exactly json_value_to_py(render_value(value)), without the JSON model in between.
py::Ref value_to_py(const FieldValue& value);

}  // namespace tevrin::core
