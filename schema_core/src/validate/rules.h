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

// Records with at least this many checks take the parallel path: the worker pool is started
// for them (its start fault ends the call), and pieces of the record go to other threads
// wherever that pays for the hand-off; the rest run on the calling thread. Either way the
// report is the one the sequential path gives.
inline constexpr size_t kParallelValidationThreshold = 128;

// Whether `checks` checks take the parallel path; from the threshold on, starts the pool
// first (throws tevrin::Fault when it cannot be started).
bool enters_parallel_path(size_t checks);

// The errors of one value, in rule order: the required rule, else the type rule, else every
// failing constraint of the type in its fixed order.
std::vector<ValidationError> validate_value(const FieldDescriptor& descriptor, const FieldValue& value);
// The same, appended to `out`; allocates nothing when the value passes.
void validate_value_into(const FieldDescriptor& descriptor, const FieldValue& value,
                         std::vector<ValidationError>& out);

// Validates every check (pieces of large records on the pool); the errors come in check
// order, the same on both paths. Below the threshold a record whose checks all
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

// ---- Verdicts ----------------------------------------------------------------------------
// What a value fails, before any text is made: the roads that build Python results straight
// from a schema's compiled texts and the engine's own ValidationErrors both start from here.

// The constraint rules; within each type they are checked (and reported) in this order.
enum class Rule : uint8_t {
  MaxLength,      // str
  MinLength,      // str
  MinValue,       // int, float
  MaxValue,       // int, float
  MaxDigits,      // Decimal
  DecimalPlaces,  // Decimal
  BytesMaxLength,
  ExpectedList,
  ExpectedDict,
};
inline constexpr size_t kRuleCount = 9;

// A set of failed rules, one bit per Rule; iterating its bits upwards gives rule order.
using RuleSet = uint16_t;
constexpr RuleSet rule_bit(Rule r) { return static_cast<RuleSet>(1u << static_cast<unsigned>(r)); }
// The lowest rule of a non-empty set, and the set without it.
constexpr Rule first_rule(RuleSet s) { return static_cast<Rule>(__builtin_ctz(s)); }
constexpr RuleSet without_first(RuleSet s) { return static_cast<RuleSet>(s & (s - 1)); }
// A value fails at most a few rules: counted one by one, which beats a call into the
// compiler's runtime where the target has no population count instruction.
constexpr size_t rule_count(RuleSet s) {
  size_t n = 0;
  for (; s != 0; s = without_first(s)) ++n;
  return n;
}

// Each limit's fixed texts: the message template, the code, the params key of the limit (empty
// for the shape rules) and whether the message and the params show the measured length.
struct RuleTexts {
  std::string_view message;
  std::string_view code;
  std::string_view limit_key;
  bool message_shows_length;
  bool params_show_length;
};
const RuleTexts& rule_texts(Rule rule);
// The text of the limit that `rule` compares against in `type` ("" for the shape rules).
std::string rule_limit_text(const FieldType& type, Rule rule);

struct Verdict {
  enum class Gate : uint8_t { Passed, Required, WrongType };
  Gate gate = Gate::Passed;  // Required and WrongType come with no constraint failures
  ValueKind got = ValueKind::Null;  // the variant that failed the type rule
  RuleSet failed = 0;
  uint64_t length = 0;  // the measured length, for the rules whose texts show it
  bool passed() const { return gate == Gate::Passed && failed == 0; }
};

// The failures of one measured value of each constrained type.
RuleSet str_failures(uint64_t length, const StrConstraints& limits);
RuleSet int_failures(int64_t value, const IntConstraints& limits);
RuleSet float_failures(double value, const FloatConstraints& limits);  // a NaN fails nothing
RuleSet decimal_failures(uint64_t digits, uint64_t places, const DecimalConstraints& limits);
RuleSet bytes_failures(uint64_t length, const BytesConstraints& limits);
// The shape rule of a list or dict field, given whether the JSON value is an array / object.
RuleSet shape_failures(TypeCode code, bool is_array, bool is_object);

// The verdict on a typed value: the required rule, else the type rule, else the constraints.
Verdict judge_value(const FieldDescriptor& descriptor, const FieldValue& value);
// The verdict's errors as ValidationErrors, appended in rule order.
void append_verdict(std::string_view field, const FieldType& type, const Verdict& verdict,
                    std::vector<ValidationError>& out);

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
