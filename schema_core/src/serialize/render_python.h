// Rendering a typed value straight into a Python object.
#pragma once
#include <string_view>

#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// A new reference to the value as serialize returns it (empty with an exception pending):
// exactly json_value_to_py(render_value(value)), without the JSON model in between.
py::Ref value_to_py(const FieldValue& value);

// A new str of the base64 text of `bytes`, encoded straight into the str's storage.
py::Ref base64_str(std::string_view bytes);

}  // namespace tevrin::core
