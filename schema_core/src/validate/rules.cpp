// The validation rules and the record-level driver. A passing value costs only comparisons:
// a verdict is a set of failed rules, and texts are made only from a failed verdict.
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

// ---- Tables -------------------------------------------------------------------------------

// In Rule order.
constexpr std::array<RuleTexts, kRuleCount> kRuleTexts = {{
    {msg::kStrMaxLength, msg::kCodeMaxLength, msg::kParamMaxLength, true, true},
    {msg::kStrMinLength, msg::kCodeMinLength, msg::kParamMinLength, true, true},
    {msg::kMinValue, msg::kCodeMinValue, msg::kParamMinValue, false, false},
    {msg::kMaxValue, msg::kCodeMaxValue, msg::kParamMaxValue, false, false},
    {msg::kMaxDigits, msg::kCodeMaxDigits, msg::kParamMaxDigits, false, false},
    {msg::kDecimalPlaces, msg::kCodeMaxDecimalPlaces, msg::kParamDecimalPlaces, false, false},
    {msg::kBytesMaxLength, msg::kCodeMaxLength, msg::kParamMaxLength, true, false},  // no "length" param
    {msg::kExpectedList, msg::kCodeInvalid, {}, false, false},
    {msg::kExpectedDict, msg::kCodeInvalid, {}, false, false},
}};

// The value variant that each type code accepts, in type-code order.
constexpr std::array<ValueKind, kTypeCodeCount> kAcceptedKind = {
    ValueKind::Str,      ValueKind::Int,  ValueKind::Float, ValueKind::Bool, ValueKind::Decimal, ValueKind::DateTime,
    ValueKind::Date,     ValueKind::Time, ValueKind::Uuid,  ValueKind::Json, ValueKind::Json,    ValueKind::Bytes,
};

// ---- Error builders (failure path only) ------------------------------------------------

ValidationError& push(Errors& out, std::string_view field, std::string message, std::string_view code) {
  // The returned reference points into `out` and holds only until the next append, which may move
  // the elements. Callers therefore add their params at once; an error nobody touches further
  // keeps empty params.
  ValidationError& e = out.emplace_back();
  e.field.assign(field);
  e.message = std::move(message);
  e.code.assign(code);
  return e;
}

// Kept out of line and marked cold so that the string building stays out of the callers' passing
// path.
[[gnu::cold, gnu::noinline]] void fixed_error(Errors& out, std::string_view field, std::string_view message,
                                              std::string_view code) {
  push(out, field, std::string(message), code);
}

// The message takes the declared type's name first and the variant actually found second.
[[gnu::cold, gnu::noinline]] void type_error(Errors& out, std::string_view field, TypeCode code, ValueKind kind) {
  push(out, field, text::format(msg::kInvalidType, type_name(code), value_kind_name(kind)), msg::kCodeInvalid);
}

// The errors of every failed rule, in rule order.
[[gnu::cold, gnu::noinline]] void failure_errors(Errors& out, std::string_view field, const FieldType& type,
                                                 RuleSet failed, uint64_t length) {
  // Each turn takes the lowest set bit and then clears it. A str of length 4 under max_length 3
  // and min_length 5 fails both: `failed` is 3, which gives MaxLength, then 2, which gives
  // MinLength, then 0 ends the loop.
  for (; failed != 0; failed = without_first(failed)) {
    const Rule rule = first_rule(failed);
    const RuleTexts& texts = rule_texts(rule);
    // A rule without a limit key is a shape rule: its message has nothing to fill in and its error
    // carries no params.
    if (texts.limit_key.empty()) {
      push(out, field, std::string(texts.message), texts.code);
      continue;
    }
    std::string limit = rule_limit_text(type, rule);
    if (!texts.message_shows_length) {
      // The message is formatted before `limit` is moved into the params below; the other way
      // round it would be built from a moved-from string.
      ValidationError& e = push(out, field, text::format(texts.message, limit), texts.code);
      e.params.emplace_back(std::string(texts.limit_key), std::move(limit));
      continue;
    }
    std::string measured = unsigned_text(length);
    ValidationError& e = push(out, field, text::format(texts.message, limit, measured), texts.code);
    // Reserving the exact count avoids a second allocation. The bytes rule reaches this point too,
    // but shows the length in its message only, so it gets one param where the str rules get two.
    e.params.reserve(texts.params_show_length ? 2 : 1);
    e.params.emplace_back(std::string(texts.limit_key), std::move(limit));
    if (texts.params_show_length) e.params.emplace_back(std::string(msg::kParamLength), std::move(measured));
  }
}

// Both limits are inclusive and an unset one fails nothing. They are tested separately, so
// contradictory limits can both fail: low 10 and high 5 with value 7 sets both bits.
template <class T>
RuleSet limit_failures(const std::optional<T>& low, const std::optional<T>& high, T value, Rule below, Rule above) {
  RuleSet failed = 0;
  if (low && value < *low) failed |= rule_bit(below);
  if (high && value > *high) failed |= rule_bit(above);
  return failed;
}

}  // namespace

// ---- Verdicts ---------------------------------------------------------------------------

const RuleTexts& rule_texts(Rule rule) { return kRuleTexts[static_cast<size_t>(rule)]; }

// `rule` must belong to the type held in `type`: std::get throws std::bad_variant_access when the
// constraints are of another type. The fallback 0 is used only for a limit that was not declared,
// which no failed rule can point to, since each failure test requires its limit to be set.
std::string rule_limit_text(const FieldType& type, Rule rule) {
  const auto& c = type.constraints;
  switch (rule) {
    case Rule::MaxLength: return unsigned_text(std::get<StrConstraints>(c).max_length.value_or(0));
    case Rule::MinLength: return unsigned_text(std::get<StrConstraints>(c).min_length.value_or(0));
    case Rule::MinValue:
    case Rule::MaxValue: {
      const bool min = rule == Rule::MinValue;
      // MinValue and MaxValue serve both int and float, so the constraints held decide which text
      // is made; anything that is not int must be float here.
      if (const auto* i = std::get_if<IntConstraints>(&c)) {
        return signed_text((min ? i->min_value : i->max_value).value_or(0));
      }
      const auto& f = std::get<FloatConstraints>(c);
      return float_text((min ? f.min_value : f.max_value).value_or(0));
    }
    case Rule::MaxDigits: return unsigned_text(std::get<DecimalConstraints>(c).max_digits.value_or(0));
    case Rule::DecimalPlaces: return unsigned_text(std::get<DecimalConstraints>(c).decimal_places.value_or(0));
    case Rule::BytesMaxLength: return unsigned_text(std::get<BytesConstraints>(c).max_length.value_or(0));
    case Rule::ExpectedList:
    case Rule::ExpectedDict: break;
  }
  return {};
}

// A length equal to a limit passes: with max_length 5, length 5 gives an empty set and 6 gives the
// MaxLength bit. The unit is whatever the caller measured; judge_value passes code points, not
// bytes.
RuleSet str_failures(uint64_t length, const StrConstraints& limits) {
  RuleSet failed = 0;
  if (limits.max_length && length > *limits.max_length) failed |= rule_bit(Rule::MaxLength);
  if (limits.min_length && length < *limits.min_length) failed |= rule_bit(Rule::MinLength);
  return failed;
}

RuleSet int_failures(int64_t value, const IntConstraints& limits) {
  return limit_failures(limits.min_value, limits.max_value, value, Rule::MinValue, Rule::MaxValue);
}

// A comparison with a NaN (value or limit) is false, so a NaN never fails.
RuleSet float_failures(double value, const FloatConstraints& limits) {
  return limit_failures(limits.min_value, limits.max_value, value, Rule::MinValue, Rule::MaxValue);
}

// Digits and places are judged independently, so one value can fail both. With max_digits 4 and
// decimal_places 2, a measure of 6 digits and 3 places sets bits 4 and 5, a set of 48.
RuleSet decimal_failures(uint64_t digits, uint64_t places, const DecimalConstraints& limits) {
  RuleSet failed = 0;
  if (limits.max_digits && digits > *limits.max_digits) failed |= rule_bit(Rule::MaxDigits);
  if (limits.decimal_places && places > *limits.decimal_places) failed |= rule_bit(Rule::DecimalPlaces);
  return failed;
}

RuleSet bytes_failures(uint64_t length, const BytesConstraints& limits) {
  return limits.max_length && length > *limits.max_length ? rule_bit(Rule::BytesMaxLength) : 0;
}

// Every code other than List is treated as Dict, so call this only for those two.
RuleSet shape_failures(TypeCode code, bool is_array, bool is_object) {
  if (code == TypeCode::List) return is_array ? 0 : rule_bit(Rule::ExpectedList);
  return is_object ? 0 : rule_bit(Rule::ExpectedDict);
}

Verdict judge_value(const FieldDescriptor& descriptor, const FieldValue& value) {
  Verdict v;
  const ValueKind kind = value.kind();
  // A null ends here either way: it fails the required rule or passes outright, and never reaches
  // the type rule or a constraint.
  if (kind == ValueKind::Null) {
    if (!descriptor.allows_null()) v.gate = Verdict::Gate::Required;
    return v;
  }
  const TypeCode code = descriptor.field_type.type_code;
  // This test is what makes the unchecked std::get_if dereferences below valid: past it, the value
  // holds the variant its type code accepts. Their indexes are places in FieldValue's variant, not
  // type codes: Decimal is read at 3 although its type code is 4.
  if (kind != kAcceptedKind[static_cast<uint32_t>(code)]) {
    v.gate = Verdict::Gate::WrongType;
    v.got = kind;
    return v;
  }
  // A type whose constraints were never given carries none (std::monostate).
  const auto& constraints = descriptor.field_type.constraints;
  switch (code) {
    case TypeCode::Str:
      // Counting code points walks the whole text, so it is done only when a limit needs it;
      // otherwise `length` stays 0, and no failed rule will ask for it.
      if (const auto* c = std::get_if<StrConstraints>(&constraints); c && (c->max_length || c->min_length)) {
        v.length = code_point_count(*std::get_if<0>(&value.v));
        v.failed = str_failures(v.length, *c);
      }
      break;
    case TypeCode::Int:
      if (const auto* c = std::get_if<IntConstraints>(&constraints)) {
        v.failed = int_failures(*std::get_if<1>(&value.v), *c);
      }
      break;
    case TypeCode::Float:
      if (const auto* c = std::get_if<FloatConstraints>(&constraints)) {
        v.failed = float_failures(*std::get_if<2>(&value.v), *c);
      }
      break;
    case TypeCode::Decimal:
      if (const auto* c = std::get_if<DecimalConstraints>(&constraints); c && (c->max_digits || c->decimal_places)) {
        const Decimal& d = *std::get_if<3>(&value.v);
        v.failed = decimal_failures(digit_count(d), d.scale, *c);
      }
      break;
    case TypeCode::List:
    case TypeCode::Dict: {
      // List and Dict both accept the Json variant, so the type rule cannot tell them apart. A
      // JSON object in a list field passes the gate above and fails here with ExpectedList.
      const JsonValue& json = *std::get_if<9>(&value.v);
      v.failed = shape_failures(code, json.is_array(), json.is_object());
      break;
    }
    case TypeCode::Bytes:
      if (const auto* c = std::get_if<BytesConstraints>(&constraints)) {
        // Measured in bytes, and kept in the verdict because the rule's message shows it.
        v.length = std::get_if<10>(&value.v)->data.size();
        v.failed = bytes_failures(v.length, *c);
      }
      break;
    default:  // bool, datetime, date, time, UUID: no constraints
      break;
  }
  return v;
}

// A gate returns at once with its single error; only a verdict that passed the gate can go on to
// add one error for each failed rule.
void append_verdict(std::string_view field, const FieldType& type, const Verdict& verdict, Errors& out) {
  switch (verdict.gate) {
    case Verdict::Gate::Required: return append_required_error(field, out);
    case Verdict::Gate::WrongType: return type_error(out, field, type.type_code, verdict.got);
    case Verdict::Gate::Passed: break;
  }
  if (verdict.failed != 0) failure_errors(out, field, type, verdict.failed, verdict.length);
}

// ---- Measures ---------------------------------------------------------------------------

uint64_t code_point_count(std::string_view utf8) {
  uint64_t n = 0;
  // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them alone. The
  // two bytes C3 A9 mask to C0 and 80 and count as one code point. The text is not checked for
  // being well formed.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// ---- Rule pieces ------------------------------------------------------------------------

void append_required_error(std::string_view field, Errors& out) {
  fixed_error(out, field, msg::kRequired, msg::kCodeRequired);
}

// List and dict get the same texts as their shape rules. The other types name only the expected
// type, since a raw value has no variant to report.
void append_raw_type_error(std::string_view field, TypeCode code, Errors& out) {
  if (code == TypeCode::List) return fixed_error(out, field, msg::kExpectedList, msg::kCodeInvalid);
  if (code == TypeCode::Dict) return fixed_error(out, field, msg::kExpectedDict, msg::kCodeInvalid);
  push(out, field, text::format(msg::kRawInvalidType, type_name(code)), msg::kCodeInvalid);
}

// The FieldType is built only after a failure, because failure_errors reads the limit's text from
// it; a passing value skips that cost. The other check functions below follow the same pattern.
void check_str_length(std::string_view field, uint64_t length, const StrConstraints& limits, Errors& out) {
  if (RuleSet failed = str_failures(length, limits)) failure_errors(out, field, FieldType::str(limits), failed, length);
}

void check_int_limits(std::string_view field, int64_t value, const IntConstraints& limits, Errors& out) {
  // The length is passed as 0 because no int, float or decimal rule shows it.
  if (RuleSet failed = int_failures(value, limits)) failure_errors(out, field, FieldType::integer(limits), failed, 0);
}

void check_float_limits(std::string_view field, double value, const FloatConstraints& limits, Errors& out) {
  if (RuleSet failed = float_failures(value, limits)) {
    failure_errors(out, field, FieldType::floating(limits), failed, 0);
  }
}

void check_decimal_measures(std::string_view field, uint64_t digits, uint64_t places, const DecimalConstraints& limits,
                            Errors& out) {
  if (RuleSet failed = decimal_failures(digits, places, limits)) {
    failure_errors(out, field, FieldType::decimal(limits), failed, 0);
  }
}

void check_bytes_length(std::string_view field, uint64_t length, const BytesConstraints& limits, Errors& out) {
  if (RuleSet failed = bytes_failures(length, limits)) {
    failure_errors(out, field, FieldType::bytes(limits), failed, length);
  }
}

// ---- validate_value -----------------------------------------------------------------------

void validate_value_into(const FieldDescriptor& descriptor, const FieldValue& value, Errors& out) {
  const Verdict verdict = judge_value(descriptor, value);
  if (!verdict.passed()) append_verdict(descriptor.name, descriptor.field_type, verdict, out);
}

std::vector<ValidationError> validate_value(const FieldDescriptor& descriptor, const FieldValue& value) {
  Errors out;
  validate_value_into(descriptor, value, out);
  return out;
}

// ---- validate_values ----------------------------------------------------------------------

bool enters_parallel_path(size_t checks) {
  // The threshold itself counts as parallel: 127 checks return false and leave the pool alone, 128
  // start it.
  if (checks < kParallelValidationThreshold) return false;
  pool::thread_count();  // starts the pool, or throws its start fault
  return true;
}

namespace {

// A check of a passing typed value costs under 10 ns; waking a sleeping worker and handing it a
// piece costs about 10 to 15 us. A piece handed off must hold enough checks to repay that, so
// the pool takes pieces only from twice this many checks on; below that the calling thread
// runs every piece itself.
constexpr size_t kChecksPerPiece = 2048;

// The errors of checks 0..n-1, where check(i, out) appends those of check i, in check order
// whichever thread ran them.
template <class Check>
ValidationReport validate_each(size_t n, const Check& check) {
  ValidationReport report;
  Errors& errors = report.errors;
  // The pool is consulted only once enters_parallel_path has started it. Even then the answer may
  // be a single piece, which takes the sequential branch.
  const size_t chunks = enters_parallel_path(n) ? pool::chunk_count(n, kChecksPerPiece) : 1;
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
    // Summing first allows one reservation for the joined list, and a record without errors skips
    // the join entirely.
    size_t total = 0;
    for (const Errors& piece : pieces) total += piece.size();
    if (total != 0) {
      errors.reserve(total);
      for (Errors& piece : pieces) {
        for (ValidationError& e : piece) errors.push_back(std::move(e));
      }
    }
  }
  // Both counts need the finished list. They measure different things: 10 checks in which one
  // field fails two rules give error_count 2 and valid_count 9.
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

// The number of checks comes from `values`, and descriptors[i] is read without a bounds test, so
// `descriptors` must be at least as long.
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
    // An error counts only if no earlier one has the same field. For fields a, b, a the third
    // finds the first and adds nothing, so `distinct` is 2 and 5 checks leave 3 valid.
    for (size_t i = 0; i < errors.size(); ++i) {
      bool seen = false;
      for (size_t j = 0; j < i && !seen; ++j) seen = errors[j].field == errors[i].field;
      distinct += !seen;
    }
    // The values are unsigned, so they are compared before subtracting; otherwise more distinct
    // names than checks would wrap to a huge count.
    return checks_made > distinct ? checks_made - distinct : 0;
  }
  // The set holds views into the `field` strings of `errors`, which stay unchanged and outlive it,
  // so no name is copied.
  std::unordered_set<std::string_view> names;
  names.reserve(errors.size());
  for (const ValidationError& e : errors) names.insert(e.field);
  return checks_made > names.size() ? checks_made - names.size() : 0;
}

ValidationReport make_report(std::vector<ValidationError> errors, uint64_t checks_made) {
  ValidationReport report;
  // Both counts are taken before `errors` is moved into the report, after which the local list can
  // no longer be relied on.
  report.valid_count = count_valid(checks_made, errors);
  report.error_count = errors.size();
  report.errors = std::move(errors);
  return report;
}

}  // namespace tevrin::core
