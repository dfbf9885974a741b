// Rendering typed values as JSON: record_to_json builds the sorted JsonObject of one record,
// render_value renders a single value. Pure C++; value_to_py (render_python.h) renders straight
// to Python.
#pragma once
#include <span>
#include <string>
#include <variant>

#include "platform/json/json.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// Fails only with Serialization: a count mismatch, or a NaN/infinite float.
std::variant<JsonObject, CoreError> record_to_json(std::span<const FieldDescriptor> descriptors,
                                                   std::span<const FieldValue> values);

// The Serialization error of a non-finite float in the field `name`.
CoreError non_finite_float_error(const std::string& name, double value);

// True when a value cannot be rendered (a NaN or infinite Float).
bool is_non_finite(const FieldValue& value);

// The JSON rendering of one value by its variant; the value must not be non-finite.
JsonValue render_value(const FieldValue& value);

}  // namespace tevrin::core
