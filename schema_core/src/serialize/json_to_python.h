// The JSON value model to Python objects.
#pragma once
#include "platform/binding/ref.h"
#include "platform/json/json.h"

namespace tevrin::core {

// New Python objects for a JsonValue: null None, booleans, numbers as int (every integer the
// model holds, unsigned ones above 2**63 - 1 included) or float, str, list, dict in key order.
py::Ref json_value_to_py(const JsonValue& value);

// A new dict with the object's entries inserted in its (sorted) key order.
py::Ref json_object_to_dict(const JsonObject& object);

}  // namespace tevrin::core
