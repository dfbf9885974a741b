// Every fixed text of the core engine, in one place. Templates fill "{}" in order.
#pragma once
#include <string_view>

namespace tevrin::core::msg {

// CoreError
inline constexpr std::string_view kSerializationError = "serialization error on field '{}': {}";
inline constexpr std::string_view kNullFieldError = "field '{}' is required but was null";
inline constexpr std::string_view kTypeMismatchError = "type error on field '{}': expected {}, got {}";
inline constexpr std::string_view kInvalidSchemaError = "schema error: {}";

// The `got` prefixes of conversion type mismatches
inline constexpr std::string_view kGotInvalidDecimal = "invalid decimal string: ";
inline constexpr std::string_view kGotCouldNotParse = "could not parse: ";
inline constexpr std::string_view kGotInvalidUuid = "invalid UUID: ";
inline constexpr std::string_view kGotInvalidJson = "invalid JSON: ";

// Rendering
inline constexpr std::string_view kBatchField = "<batch>";
inline constexpr std::string_view kCountMismatch = "descriptor count ({}) does not match value count ({})";
inline constexpr std::string_view kNonFiniteFloat = "float value {} is not representable in JSON (NaN/Infinity)";

// Field constructor rejections
inline constexpr std::string_view kStrNoValueLimits =
    "Field(str) does not support min_value/max_value. Use max_length/min_length instead.";
inline constexpr std::string_view kStrNoDigits = "Field(str) does not support max_digits/decimal_places.";
inline constexpr std::string_view kNumberNoLengths =
    "Field({}) does not support max_length/min_length. Use min_value/max_value instead.";
inline constexpr std::string_view kNumberNoDigits = "Field({}) does not support max_digits/decimal_places.";
inline constexpr std::string_view kNoConstraints =
    "Field({}) does not support constraints. Only nullable and default are valid.";
inline constexpr std::string_view kBytesOnlyMaxLength =
    "Field(bytes) only supports max_length. Not min_value/max_value or max_digits.";
inline constexpr std::string_view kDecimalNoLengths =
    "Field(Decimal) does not support max_length/min_length. Use max_digits/decimal_places instead.";
inline constexpr std::string_view kDecimalNoValueLimits =
    "Field(Decimal) does not support min_value/max_value. Use max_digits/decimal_places instead.";
inline constexpr std::string_view kUnsupportedType =
    "unsupported type: '{}'. Supported: str, int, float, bool, Decimal, datetime, date, time, UUID, list, dict, bytes";

// Schema construction faults
inline constexpr std::string_view kDictChangedSize = "dictionary changed size during iteration";
inline constexpr std::string_view kDictKeysChanged = "dictionary keys changed during iteration";

}  // namespace tevrin::core::msg
