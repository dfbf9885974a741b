// The validation rules and the record-level driver. A passing value costs only comparisons:
// every error (texts, params) is built in the out-of-line cold functions at the top.
#include "schema_core/src/validate/rules.h"

#include <array>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include "platform/pool/pool.h"
#include "platform/text/format.h"
#include "schema_core/src/messages.h"
#include "schema_core/src/validate/number_text.h"

namespace tevrin::core {

namespace {

using Errors = std::vector<ValidationError>;

// ---- Error builders (failure path only) ------------------------------------------------

ValidationError& push(Errors& out, std::string_view field, std::string message, std::string_view code) {
  ValidationError& e = out.emplace_back();
  e.field.assign(field);
  e.message = std::move(message);
  e.code.assign(code);
  return e;
}

void add_param(ValidationError& e, std::string_view key, std::string value) {
  e.params.emplace_back(std::string(key), std::move(value));
}

// A length error: the limit and the measured length; bytes errors leave "length" out of params.
[[gnu::cold, gnu::noinline]] void length_error(Errors& out, std::string_view field, std::string_view tmpl,
                                               std::string_view code, std::string_view limit_key, uint64_t limit,
                                               uint64_t length, bool length_param) {
  std::string limit_text = unsigned_text(limit);
  std::string length_text = unsigned_text(length);
  ValidationError& e = push(out, field, text::format(tmpl, limit_text, length_text), code);
  e.params.reserve(length_param ? 2 : 1);
  add_param(e, limit_key, std::move(limit_text));
  if (length_param) add_param(e, msg::kParamLength, std::move(length_text));
}

// An error whose message and single param both show the limit's text.
[[gnu::cold, gnu::noinline]] void limit_error(Errors& out, std::string_view field, std::string_view tmpl,
                                              std::string_view code, std::string_view key, std::string limit_text) {
  ValidationError& e = push(out, field, text::format(tmpl, limit_text), code);
  e.params.reserve(1);
  add_param(e, key, std::move(limit_text));
}

[[gnu::cold, gnu::noinline]] void fixed_error(Errors& out, std::string_view field, std::string_view message,
                                              std::string_view code) {
  push(out, field, std::string(message), code);
}

[[gnu::cold, gnu::noinline]] void type_error(Errors& out, std::string_view field, TypeCode code, ValueKind kind) {
  push(out, field, text::format(msg::kInvalidType, type_name(code), value_kind_name(kind)), msg::kCodeInvalid);
}

// ---- Tables -------------------------------------------------------------------------------

// The value variant that each type code accepts, in type-code order.
constexpr std::array<ValueKind, kTypeCodeCount> kAcceptedKind = {
    ValueKind::Str,      ValueKind::Int,  ValueKind::Float, ValueKind::Bool, ValueKind::Decimal, ValueKind::DateTime,
    ValueKind::Date,     ValueKind::Time, ValueKind::Uuid,  ValueKind::Json, ValueKind::Json,    ValueKind::Bytes,
};

// 10^0 .. 10^38: every power of ten below 2^128.
constexpr std::array<u128, 39> kPowersOfTen = [] {
  std::array<u128, 39> p{};
  u128 v = 1;
  for (auto& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}();

}  // namespace

// ---- Measures ---------------------------------------------------------------------------

uint64_t code_point_count(std::string_view utf8) {
  uint64_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

uint32_t decimal_digit_count(const Decimal& value) {
  uint32_t digits = 1;
  while (digits < kPowersOfTen.size() && value.coefficient >= kPowersOfTen[digits]) ++digits;
  return digits;
}

// ---- Rule pieces ------------------------------------------------------------------------

void append_required_error(std::string_view field, Errors& out) {
  fixed_error(out, field, msg::kRequired, msg::kCodeRequired);
}

void append_raw_type_error(std::string_view field, TypeCode code, Errors& out) {
  if (code == TypeCode::List) return fixed_error(out, field, msg::kExpectedList, msg::kCodeInvalid);
  if (code == TypeCode::Dict) return fixed_error(out, field, msg::kExpectedDict, msg::kCodeInvalid);
  push(out, field, text::format(msg::kRawInvalidType, type_name(code)), msg::kCodeInvalid);
}

void check_str_length(std::string_view field, uint64_t length, const StrConstraints& limits, Errors& out) {
  if (limits.max_length && length > *limits.max_length) {
    length_error(out, field, msg::kStrMaxLength, msg::kCodeMaxLength, msg::kParamMaxLength, *limits.max_length, length,
                 true);
  }
  if (limits.min_length && length < *limits.min_length) {
    length_error(out, field, msg::kStrMinLength, msg::kCodeMinLength, msg::kParamMinLength, *limits.min_length, length,
                 true);
  }
}

void check_int_limits(std::string_view field, int64_t value, const IntConstraints& limits, Errors& out) {
  if (limits.min_value && value < *limits.min_value) {
    limit_error(out, field, msg::kMinValue, msg::kCodeMinValue, msg::kParamMinValue, signed_text(*limits.min_value));
  }
  if (limits.max_value && value > *limits.max_value) {
    limit_error(out, field, msg::kMaxValue, msg::kCodeMaxValue, msg::kParamMaxValue, signed_text(*limits.max_value));
  }
}

// A comparison with a NaN (value or limit) is false, so a NaN never fails.
void check_float_limits(std::string_view field, double value, const FloatConstraints& limits, Errors& out) {
  if (limits.min_value && value < *limits.min_value) {
    limit_error(out, field, msg::kMinValue, msg::kCodeMinValue, msg::kParamMinValue, float_text(*limits.min_value));
  }
  if (limits.max_value && value > *limits.max_value) {
    limit_error(out, field, msg::kMaxValue, msg::kCodeMaxValue, msg::kParamMaxValue, float_text(*limits.max_value));
  }
}

void check_decimal_measures(std::string_view field, uint64_t digits, uint64_t places, const DecimalConstraints& limits,
                            Errors& out) {
  if (limits.max_digits && digits > *limits.max_digits) {
    limit_error(out, field, msg::kMaxDigits, msg::kCodeMaxDigits, msg::kParamMaxDigits,
                unsigned_text(*limits.max_digits));
  }
  if (limits.decimal_places && places > *limits.decimal_places) {
    limit_error(out, field, msg::kDecimalPlaces, msg::kCodeMaxDecimalPlaces, msg::kParamDecimalPlaces,
                unsigned_text(*limits.decimal_places));
  }
}

void check_bytes_length(std::string_view field, uint64_t length, const BytesConstraints& limits, Errors& out) {
  if (limits.max_length && length > *limits.max_length) {
    length_error(out, field, msg::kBytesMaxLength, msg::kCodeMaxLength, msg::kParamMaxLength, *limits.max_length,
                 length, false);
  }
}

// ---- validate_value -----------------------------------------------------------------------

void validate_value_into(const FieldDescriptor& descriptor, const FieldValue& value, Errors& out) {
  const ValueKind kind = value.kind();
  if (kind == ValueKind::Null) {
    if (!descriptor.allows_null()) append_required_error(descriptor.name, out);
    return;
  }
  const TypeCode code = descriptor.field_type.type_code;
  if (kind != kAcceptedKind[static_cast<uint32_t>(code)]) {
    type_error(out, descriptor.name, code, kind);
    return;
  }

  // A type whose constraints were never given carries none (std::monostate).
  const auto& constraints = descriptor.field_type.constraints;
  switch (code) {
    case TypeCode::Str:
      if (const auto* c = std::get_if<StrConstraints>(&constraints); c && (c->max_length || c->min_length)) {
        check_str_length(descriptor.name, code_point_count(*std::get_if<0>(&value.v)), *c, out);
      }
      break;
    case TypeCode::Int:
      if (const auto* c = std::get_if<IntConstraints>(&constraints)) {
        check_int_limits(descriptor.name, *std::get_if<1>(&value.v), *c, out);
      }
      break;
    case TypeCode::Float:
      if (const auto* c = std::get_if<FloatConstraints>(&constraints)) {
        check_float_limits(descriptor.name, *std::get_if<2>(&value.v), *c, out);
      }
      break;
    case TypeCode::Decimal:
      if (const auto* c = std::get_if<DecimalConstraints>(&constraints); c && (c->max_digits || c->decimal_places)) {
        const Decimal& d = *std::get_if<3>(&value.v);
        check_decimal_measures(descriptor.name, decimal_digit_count(d), d.scale, *c, out);
      }
      break;
    case TypeCode::List:
      if (!std::get_if<9>(&value.v)->is_array()) {
        fixed_error(out, descriptor.name, msg::kExpectedList, msg::kCodeInvalid);
      }
      break;
    case TypeCode::Dict:
      if (!std::get_if<9>(&value.v)->is_object()) {
        fixed_error(out, descriptor.name, msg::kExpectedDict, msg::kCodeInvalid);
      }
      break;
    case TypeCode::Bytes:
      if (const auto* c = std::get_if<BytesConstraints>(&constraints)) {
        check_bytes_length(descriptor.name, std::get_if<10>(&value.v)->data.size(), *c, out);
      }
      break;
    default:  // bool, datetime, date, time, UUID: no constraints
      break;
  }
}

std::vector<ValidationError> validate_value(const FieldDescriptor& descriptor, const FieldValue& value) {
  Errors out;
  validate_value_into(descriptor, value, out);
  return out;
}

// ---- validate_values ----------------------------------------------------------------------

namespace {

// A check of a passing value costs a few nanoseconds, a hand-over to a worker microseconds: a
// piece of the pool's work holds at least this many checks (so a record at the threshold is
// cut in two pieces, not one per check).
constexpr size_t kChecksPerChunk = kParallelValidationThreshold / 2;

// The errors of checks 0..n-1, where check(i, out) appends those of check i: sequential below
// the threshold, else in pieces on the pool, with the errors in check order either way.
template <class Check>
ValidationReport validate_each(size_t n, const Check& check) {
  ValidationReport report;
  Errors& errors = report.errors;
  const size_t chunks = n < kParallelValidationThreshold ? 1 : pool::chunk_count(n, kChecksPerChunk);
  if (chunks <= 1) {
    for (size_t i = 0; i < n; ++i) check(i, errors);
  } else {
    // One error list per piece, each written only by the thread that runs it, joined in
    // piece order: the errors come in check order whatever thread found them.
    std::vector<Errors> pieces = pool::parallel_map<Errors>(chunks, 1, [&](size_t k) {
      Errors found;
      const pool::ChunkBounds b = pool::chunk_bounds(n, chunks, k);
      for (size_t i = b.begin; i < b.end; ++i) check(i, found);
      return found;
    });
    size_t total = 0;
    for (const Errors& piece : pieces) total += piece.size();
    if (total != 0) {
      errors.reserve(total);
      for (Errors& piece : pieces) {
        for (ValidationError& e : piece) errors.push_back(std::move(e));
      }
    }
  }
  report.error_count = errors.size();
  report.valid_count = count_valid(n, errors);
  return report;
}

}  // namespace

ValidationReport validate_values(std::span<const FieldCheck> checks) {
  return validate_each(checks.size(), [&](size_t i, Errors& out) {
    validate_value_into(checks[i].descriptor, checks[i].value, out);
  });
}

ValidationReport validate_values(std::span<const FieldDescriptor> descriptors, std::span<const FieldValue> values) {
  return validate_each(values.size(), [&](size_t i, Errors& out) {
    validate_value_into(descriptors[i], values[i], out);
  });
}

// ---- Reports ----------------------------------------------------------------------------

uint64_t count_valid(uint64_t checks_made, const std::vector<ValidationError>& errors) {
  if (errors.empty()) return checks_made;
  uint64_t distinct = 0;
  if (errors.size() <= 16) {  // the usual handful: a quadratic scan beats building a set
    for (size_t i = 0; i < errors.size(); ++i) {
      bool seen = false;
      for (size_t j = 0; j < i && !seen; ++j) seen = errors[j].field == errors[i].field;
      distinct += !seen;
    }
    return checks_made > distinct ? checks_made - distinct : 0;
  }
  std::unordered_set<std::string_view> names;
  names.reserve(errors.size());
  for (const ValidationError& e : errors) names.insert(e.field);
  return checks_made > names.size() ? checks_made - names.size() : 0;
}

ValidationReport make_report(std::vector<ValidationError> errors, uint64_t checks_made) {
  ValidationReport report;
  report.valid_count = count_valid(checks_made, errors);
  report.error_count = errors.size();
  report.errors = std::move(errors);
  return report;
}

}  // namespace tevrin::core
