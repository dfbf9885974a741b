// Every fixed text of the Django integration, in one place. Templates fill "{}" in order.
#pragma once
#include <string_view>

namespace tevrin::django::msg {

// BridgeError texts
inline constexpr std::string_view kSerialization = "serialization error on field '{}': {}";
inline constexpr std::string_view kTypeConversion = "type conversion error: expected {}, got {}";
inline constexpr std::string_view kRequiredNull = "field '{}' is required but received null";

// The exception text: the type's qualified name and str() of the exception; the placeholder
// text in place of the str when str() raises; the type named when no exception was pending
inline constexpr std::string_view kExceptionText = "{}: {}";
inline constexpr std::string_view kExceptionStrFailed = "<exception str() failed>";
inline constexpr std::string_view kNoPendingExceptionType = "SystemError";

// Converting values: the `got` of a type whose name cannot be read, the parse failures, and
// the JSON road's failures
inline constexpr std::string_view kUnknownGot = "unknown";
inline constexpr std::string_view kCannotParseDecimal = "cannot parse '{}' as Decimal";
inline constexpr std::string_view kCannotParseDate = "cannot parse '{}' as date";
inline constexpr std::string_view kCannotParseTime = "cannot parse '{}' as time";
inline constexpr std::string_view kCannotParseDateTime = "cannot parse '{}' as datetime";
inline constexpr std::string_view kCannotParseUuid = "cannot parse '{}' as UUID";
inline constexpr std::string_view kCannotImportJson = "cannot import json module: {}";
inline constexpr std::string_view kJsonDumpsFailed = "json.dumps failed: {}";
inline constexpr std::string_view kJsonDumpsNotText = "json.dumps returned non-string: {}";
inline constexpr std::string_view kInvalidJson = "invalid JSON: {}";

// Rows of serialize_values_list that would be read wrongly by position
inline constexpr std::string_view kRowNotASequence =
    "row {} of 'rows' is a '{}' object, not a sequence of field values in schema order";

// Reading a model
inline constexpr std::string_view kNoMeta = "model class has no _meta attribute";
inline constexpr std::string_view kGetFieldsFailed = "_meta.get_fields() failed: {}";
inline constexpr std::string_view kCannotIterateFields = "cannot iterate _meta.get_fields(): {}";
inline constexpr std::string_view kFieldMissingName = "field missing 'name': {}";

// ModelSchema
inline constexpr std::string_view kUnknownModel = "UnknownModel";
inline constexpr std::string_view kModelSchemaRepr = "ModelSchema({}, {} fields)";
inline constexpr std::string_view kModelSchemaTypeFault = "failed to create type object for `ModelSchema`";

}  // namespace tevrin::django::msg
