// The validation engine: checks typed field values against their compiled fields and builds
// the report of one record. Pure native code; callable from any thread, also concurrently.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// Records with at least this many checks are validated on the worker pool.
inline constexpr size_t kParallelValidationThreshold = 128;

// The errors of one value, in rule order: the required rule, else the type rule, else every
// failing constraint of the type in its fixed order.
std::vector<ValidationError> validate_value(const FieldDescriptor& descriptor, const FieldValue& value);
// The same, appended to `out`; allocates nothing when the value passes.
void validate_value_into(const FieldDescriptor& descriptor, const FieldValue& value,
                         std::vector<ValidationError>& out);

// Validates every check (in parallel from kParallelValidationThreshold checks on); the errors
// come in check order, the same on both paths. Below the threshold a record whose checks all
// pass allocates nothing.
ValidationReport validate_values(std::span<const FieldCheck> checks);
// The same for value i checked against descriptor i, without copying the descriptors.
ValidationReport validate_values(std::span<const FieldDescriptor> descriptors, std::span<const FieldValue> values);

// ---- Reports ----------------------------------------------------------------------------

// checks_made minus the number of distinct `field` texts among `errors`, never below 0.
uint64_t count_valid(uint64_t checks_made, const std::vector<ValidationError>& errors);
// The report of `errors` (already in their final order) found by `checks_made` field checks.
ValidationReport make_report(std::vector<ValidationError> errors, uint64_t checks_made);

// ---- Measures ---------------------------------------------------------------------------

// Code points of UTF-8 text (every byte that is not a continuation byte).
uint64_t code_point_count(std::string_view utf8);
// Decimal digits of the coefficient; 1 for a zero coefficient. Places are the scale.
uint32_t decimal_digit_count(const Decimal& value);

// ---- Rule pieces, shared with the raw-value rules of validate_many -----------------------
// Each appends the errors of a value that passed its type test and has been measured.

void append_required_error(std::string_view field, std::vector<ValidationError>& out);
// The failed raw type test of `code`: "Invalid type: expected {}." with the type name, or the
// list and dict shape messages for codes 9 and 10; code "invalid", no params.
void append_raw_type_error(std::string_view field, TypeCode code, std::vector<ValidationError>& out);

void check_str_length(std::string_view field, uint64_t length, const StrConstraints& limits,
                      std::vector<ValidationError>& out);
void check_int_limits(std::string_view field, int64_t value, const IntConstraints& limits,
                      std::vector<ValidationError>& out);
void check_float_limits(std::string_view field, double value, const FloatConstraints& limits,
                        std::vector<ValidationError>& out);
// Digits and places are 64-bit: measures counted on a text can exceed any 32-bit limit.
void check_decimal_measures(std::string_view field, uint64_t digits, uint64_t places, const DecimalConstraints& limits,
                            std::vector<ValidationError>& out);
void check_bytes_length(std::string_view field, uint64_t length, const BytesConstraints& limits,
                        std::vector<ValidationError>& out);

}  // namespace tevrin::core
