// Every fixed text of the core engine, in one place. Templates fill "{}" in order.
#pragma once
#include <string_view>

namespace tevrin::core::msg {

// CoreError
inline constexpr std::string_view kSerializationError = "serialization error on field '{}': {}";
// The one slot takes the field name; the text already says what was wrong, so no value is passed
// along.
inline constexpr std::string_view kNullFieldError = "field '{}' is required but was null";
// Slots are field, expected type, then what was found. The last one can begin with a kGot prefix:
// field "id", expected "UUID" and kGotInvalidUuid followed by "abc" give "type error on field
// 'id': expected UUID, got invalid UUID: abc".
inline constexpr std::string_view kTypeMismatchError = "type error on field '{}': expected {}, got {}";
inline constexpr std::string_view kInvalidSchemaError = "schema error: {}";

// The `got` prefixes of conversion type mismatches
inline constexpr std::string_view kGotInvalidDecimal = "invalid decimal string: ";
// Like the other prefixes it ends in a colon and a space, so the text that follows can be appended
// directly; without them the two would run together.
inline constexpr std::string_view kGotCouldNotParse = "could not parse: ";
inline constexpr std::string_view kGotInvalidUuid = "invalid UUID: ";
inline constexpr std::string_view kGotInvalidJson = "invalid JSON: ";

// Rendering
inline constexpr std::string_view kBatchField = "<batch>";
// Descriptors come first, values second: 3 descriptors against 2 values read "descriptor count (3)
// does not match value count (2)". Both slots hold numbers, so swapped arguments would go
// unnoticed and blame the wrong side.
inline constexpr std::string_view kCountMismatch = "descriptor count ({}) does not match value count ({})";
inline constexpr std::string_view kNonFiniteFloat = "float value {} is not representable in JSON (NaN/Infinity)";

// Field constructor rejections
inline constexpr std::string_view kStrNoValueLimits =
    "Field(str) does not support min_value/max_value. Use max_length/min_length instead.";
// The type name is part of the text here, so there is no slot to fill, unlike kNumberNoDigits,
// which says the same with the type passed in.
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
// The slot takes the rejected type's name. The twelve supported names are plain text and
// correspond one for one to the TypeCode cases in exact_field_value, so a new kind has to be added
// here by hand.
inline constexpr std::string_view kUnsupportedType =
    "unsupported type: '{}'. Supported: str, int, float, bool, Decimal, datetime, date, time, UUID, list, dict, bytes";

// serialize_many faults (broken schema invariants)
inline constexpr std::string_view kConversionIndexOutOfRange = "conversion field index out of range";
inline constexpr std::string_view kNotAConversionField = "a conversion field of a type that needs no conversion";

// Schema construction faults
inline constexpr std::string_view kDictChangedSize = "dictionary changed size during iteration";
// Needed beside the size message because removing one key and adding another leaves the size equal
// while the keys differ. Both texts are worded as Python's own dict iteration errors.
inline constexpr std::string_view kDictKeysChanged = "dictionary keys changed during iteration";

// ---- Validation -------------------------------------------------------------------------
// Messages of the validation rules; a length message takes the limit, then the measured length,
// every other one the limit alone.
inline constexpr std::string_view kRequired = "This field is required.";
inline constexpr std::string_view kInvalidType = "Invalid type: expected {}, got {}.";
// Has only the expected slot; an argument for the found type would have no place to go.
inline constexpr std::string_view kRawInvalidType = "Invalid type: expected {}.";  // raw-value type test
// With a limit of 5 and a text of 7 characters this reads "at most 5 characters (it has 7)".
inline constexpr std::string_view kStrMaxLength = "Ensure this value has at most {} characters (it has {}).";
inline constexpr std::string_view kStrMinLength = "Ensure this value has at least {} characters (it has {}).";
// The wording makes the bound inclusive: a value equal to the limit satisfies it. The same holds
// for kMaxValue.
inline constexpr std::string_view kMinValue = "Ensure this value is greater than or equal to {}.";
inline constexpr std::string_view kMaxValue = "Ensure this value is less than or equal to {}.";
inline constexpr std::string_view kMaxDigits = "Ensure that there are no more than {} digits in total.";
inline constexpr std::string_view kDecimalPlaces = "Ensure that there are no more than {} decimal places.";
// Counts bytes, not characters, so it is kept apart from kStrMaxLength: "é" is one character but
// two bytes in UTF-8.
inline constexpr std::string_view kBytesMaxLength = "Ensure this value has at most {} bytes (it has {}).";
inline constexpr std::string_view kExpectedList = "Expected a list.";
inline constexpr std::string_view kExpectedDict = "Expected a dict.";

// Error codes
inline constexpr std::string_view kCodeRequired = "required";
inline constexpr std::string_view kCodeInvalid = "invalid";
inline constexpr std::string_view kCodeMaxLength = "max_length";
inline constexpr std::string_view kCodeMinLength = "min_length";
inline constexpr std::string_view kCodeMinValue = "min_value";
inline constexpr std::string_view kCodeMaxValue = "max_value";
inline constexpr std::string_view kCodeMaxDigits = "max_digits";
// This code is "max_decimal_places" while the matching params key, kParamDecimalPlaces, is
// "decimal_places". The two are not interchangeable, although the other limits spell code and key
// alike.
inline constexpr std::string_view kCodeMaxDecimalPlaces = "max_decimal_places";

// Params keys
inline constexpr std::string_view kParamMaxLength = "max_length";
inline constexpr std::string_view kParamMinLength = "min_length";
inline constexpr std::string_view kParamLength = "length";
inline constexpr std::string_view kParamMinValue = "min_value";
inline constexpr std::string_view kParamMaxValue = "max_value";
inline constexpr std::string_view kParamMaxDigits = "max_digits";
inline constexpr std::string_view kParamDecimalPlaces = "decimal_places";

// ---- Batch functions ----------------------------------------------------------------------
// validate_names_batch: the messages of the four rules, in rule order
inline constexpr std::string_view kNameTooLong = "exceeds 120 characters";
// These name messages are lower-case fragments without slots or a full stop, unlike the full
// sentences of the validation rules above.
inline constexpr std::string_view kNameNoSpace = "must contain a space";
inline constexpr std::string_view kNameHasDigits = "must not contain digits";
inline constexpr std::string_view kNameInvalidCharacters = "contains invalid characters";

}  // namespace tevrin::core::msg
