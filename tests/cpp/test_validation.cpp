// Tests of the validation engine: every rule's message, code and params, the number texts, the
// counts, allocation-free passing records, and identical reports on both sides of the pool threshold.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "schema_core/src/validate/number_text.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/validate/rules.h"

// ---- Allocation counting ------------------------------------------------------------------
// Counts operator new calls made by the current thread while t_counting is set.

namespace {
// One count serves the whole process, but a thread adds to it only while its own t_counting is
// set. A test resets it, sets the flag, makes the call, clears the flag and then reads the count.
std::atomic<size_t> g_allocations{0};
// Being per thread, the flag starts false in each new thread, so allocations on other threads stay
// out of a measurement made here.
thread_local bool t_counting = false;

// Memory has to come from malloc, because a new expression in here would call this function again.
// The addition is relaxed since the number is a plain tally that orders no other data.
void* counted_alloc(std::size_t n) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a request for zero
  // bytes asks for one. operator new must return a usable pointer or throw.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// These replacements stand outside any namespace because the language allows global operator new
// and delete only there. They take effect for the whole test program, GoogleTest included, which
// is why counting is off unless a test turns it on.
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
// Memory from counted_alloc must go back through free, so the delete forms are replaced together
// with the new forms. The sized overloads ignore the size, which free does not need.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tevrin;
using namespace tevrin::core;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr u128 kMaxCoefficient = Decimal::kMaxCoefficient;

// With both flags left at their defaults the field is required, so a null value is an error.
FieldDescriptor field(std::string name, FieldType type, bool nullable = false, bool has_default = false) {
  return FieldDescriptor{std::move(name), std::move(type), nullable, has_default};
}

// The scale comes before the sign here, while Decimal itself takes the sign first. The value is
// the coefficient divided by ten to the scale: dec(150, 2) is 1.50 and dec(5, 1, true) is -0.5.
Decimal dec(u128 coefficient, uint8_t scale, bool negative = false) { return Decimal{coefficient, negative, scale}; }

// This and json_array give values of the same kind, JSON. The type rule accepts either for a list
// or a dict field, and the shape check after it tells them apart.
FieldValue json_object() { return FieldValue::json(JsonValue{JsonObject{}}); }
FieldValue json_array() { return FieldValue::json(JsonValue{JsonArray{JsonValue{uint64_t{1}}}}); }

// The field name is left out because expect_errors takes one name for the whole list.
struct Want {
  std::string message;
  std::string code;
  std::map<std::string, std::string> params;
};

// Compares errors with the wanted ones in order; params as a map, since their order is free.
void expect_errors(const std::vector<ValidationError>& got, const std::string& field, const std::vector<Want>& want) {
  // The loop indexes got by the size of want, so a difference in count must end the helper here.
  // ASSERT leaves only this function; the caller carries on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("error " + std::to_string(i));
    EXPECT_EQ(got[i].field, field);
    EXPECT_EQ(got[i].message, want[i].message);
    EXPECT_EQ(got[i].code, want[i].code);
    std::map<std::string, std::string> params(got[i].params.begin(), got[i].params.end());
    // Building the map drops a repeated key, so two "max_length" entries would give a map of one
    // against a vector of two.
    EXPECT_EQ(params.size(), got[i].params.size()) << "a params key appears twice";
    EXPECT_EQ(params, want[i].params);
  }
}

// Unlike expect_errors, this compares params in their stored order, since both sides come from the
// engine. It returns a bool instead of asserting, so a worker thread can turn the result into a
// count.
bool same_errors(const std::vector<ValidationError>& a, const std::vector<ValidationError>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].field != b[i].field || a[i].message != b[i].message || a[i].code != b[i].code ||
        a[i].params != b[i].params) {
      return false;
    }
  }
  return true;
}

// ---- Number texts ---------------------------------------------------------------------------

TEST(NumberText, FloatsAreShortestDigitsWithoutExponent) {
  // Expected texts are Python's repr() digits laid out positionally.
  const std::vector<std::pair<double, std::string>> cases = {
      {5.0, "5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e-07, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {1e22, "10000000000000000000000"},
      {1e16, "10000000000000000"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-1.5, "-1.5"},
      {-1e-05, "-0.00001"},
      {100.0, "100"},
      {123.456, "123.456"},
      {1234.5678, "1234.5678"},
      {123456789.0, "123456789"},
      {4.35, "4.35"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1000000000000000.2, "1000000000000000.2"},
      {9007199254740992.0, "9007199254740992"},
      {1.2345678901234568e20, "123456789012345680000"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  // The table covers values that other formatters write with an exponent (1e-07, 1e21) or with a
  // trailing ".0" (5.0), and one that needs 17 digits to stay distinct (0.30000000000000004).
  // Negative zero keeps its sign.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(float_text(value), text) << "value " << value;
  }
}

TEST(NumberText, FloatExtremesFitTheCapacity) {
  // The largest double has 309 digits before the point: 17 significant ones and then 292 zeros.
  const std::string max_text = float_text(DBL_MAX);
  EXPECT_EQ(max_text, "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(float_text(-DBL_MAX), "-" + max_text);
  // The smallest subnormal needs a single significant digit, in the 324th decimal place, so 323
  // zeros come before it.
  EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
  // This text takes 327 characters: the sign, "0.", 307 zeros and 17 digits. That is longer than
  // the 310 of -DBL_MAX, so small values press harder on the capacity than large ones.
  const std::string min_normal = float_text(-DBL_MIN);
  EXPECT_EQ(min_normal, "-0." + std::string(307, '0') + "22250738585072014");
  EXPECT_LE(min_normal.size(), kNumberTextCapacity);
}

TEST(NumberText, RandomFloatsReadBackExactly) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing value
  // turns up again on the next run.
  std::mt19937_64 rng(20240601);
  char buf[kNumberTextCapacity];
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double value;
    // Random bits, unlike random numbers from a range, reach the whole spread of exponents, both
    // signs and the subnormals. memcpy is the defined way to view them as a double.
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs have no digits to read back. They share one exponent out of 2048, so
    // about 98 of the 200000 draws are skipped.
    if (!std::isfinite(value)) continue;
    const size_t n = write_float_text(value, buf);
    ASSERT_LE(n, kNumberTextCapacity);
    // The text ends at the returned length and is not taken to be terminated, so the string is
    // built from n.
    const std::string text(buf, n);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Whole numbers have no point, and their trailing zeros are real digits, so the zero check
    // applies only when a point is found.
    const size_t point = text.find('.');
    if (point != std::string::npos) {
      ASSERT_NE(text.back(), '0') << text;  // no trailing zeros after the point, so no ".0"
      ASSERT_LT(point + 1, text.size()) << text;
    }
    const double back = std::strtod(text.c_str(), nullptr);
    // Comparing bits is stricter than ==, which would accept 0.0 for -0.0 and let a lost sign
    // pass.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(NumberText, Integers) {
  EXPECT_EQ(unsigned_text(0), "0");
  EXPECT_EQ(unsigned_text(kU64Max), "18446744073709551615");
  // The magnitude of the smallest int64_t is one more than the largest can hold, so negating it as
  // a signed number would overflow.
  EXPECT_EQ(signed_text(kI64Min), "-9223372036854775808");
  EXPECT_EQ(signed_text(kI64Max), "9223372036854775807");
  EXPECT_EQ(signed_text(-1), "-1");
}

// ---- Measures -------------------------------------------------------------------------------

TEST(Measures, CodePointsOfUtf8) {
  // The expected numbers count characters, not bytes: the last case is 1002 bytes long but has
  // 1001 code points. The text with a NUL is built with an explicit length, because the
  // constructor from a plain literal would stop after "a".
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"", 0},
      {"abc", 3},
      {"h\xC3\xA9llo", 5},                          // héllo: 6 bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3},  // 日本語
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", 3},     // two 4-byte emoji around an ASCII letter
      {std::string("a\0b", 3), 3},                  // NUL is a code point like any other
      {std::string(1000, 'x') + "\xC3\xA9", 1001},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(code_point_count(text), count) << text;
}

TEST(Measures, DecimalDigitCount) {
  // The count looks at the coefficient alone, so the scale adds nothing: 0.001 has coefficient 1
  // and one digit, while 1.50 has coefficient 150 and three. Zero counts as one digit. The case of
  // twenty nines is above the largest uint64_t, so the count needs the full 128 bits; the cast
  // comes first so that the multiplication does not wrap.
  const std::vector<std::pair<Decimal, uint32_t>> cases = {
      {dec(0, 0), 1},
      {dec(0, 2, true), 1},  // -0.00
      {dec(1, 3), 1},        // 0.001
      {dec(9, 0), 1},
      {dec(10, 0), 2},
      {dec(150, 2), 3},  // 1.50
      {dec(100, 0), 3},
      {dec(999, 0), 3},
      {dec(1000, 0), 4},
      {dec(static_cast<u128>(9999999999999999999ull) * 10 + 9, 0), 20},
      {dec(kMaxCoefficient, 28), 29},  // 79228162514264337593543950335
  };
  for (const auto& [value, digits] : cases) EXPECT_EQ(digit_count(value), digits);
}

// ---- Required rule ------------------------------------------------------------------------------

FieldType constrained_type(TypeCode code) {
  // The order of the limits differs by type: text takes its maximum first, numbers their minimum
  // first. So {1, 5} for Str is at most 1 and at least 5, and {5, 1} for Int is at least 5 and at
  // most 1. No value can satisfy both limits of either pair.
  switch (code) {
    case TypeCode::Str: return FieldType::str({1, 5});
    case TypeCode::Int: return FieldType::integer({5, 1});
    case TypeCode::Float: return FieldType::floating({5.0, 1.0});
    case TypeCode::Decimal: return FieldType::decimal({1, 0});
    case TypeCode::Bytes: return FieldType::bytes({0});
    default: return FieldType::plain(code);
  }
}

TEST(RequiredRule, NullIsRequiredUnlessNullableOrDefault) {
  // The cast in the loop relies on the type codes running without gaps from 0 to kTypeCodeCount -
  // 1.
  for (uint32_t c = 0; c < kTypeCodeCount; ++c) {
    const auto code = static_cast<TypeCode>(c);
    SCOPED_TRACE(std::string(type_name(code)));
    // Constraints that any real value would fail: Null must not reach them.
    expect_errors(validate_value(field("f", constrained_type(code)), FieldValue::null()), "f",
                  {{"This field is required.", "required", {}}});
    // Either flag alone is enough to let a null through, and both together change nothing. The
    // constraints are still set, so an empty result also shows that null skips them.
    for (auto [nullable, has_default] : {std::pair{true, false}, {false, true}, {true, true}}) {
      const auto d = field("f", constrained_type(code), nullable, has_default);
      EXPECT_TRUE(validate_value(d, FieldValue::null()).empty());
    }
  }
}

// ---- Type rule ----------------------------------------------------------------------------------

TEST(TypeRule, EveryCodeAgainstEveryValueKind) {
  // The two tables in their own orders, written out independently of the engine's.
  const std::vector<std::string> type_names = {"str",      "int",  "float", "bool", "Decimal", "datetime",
                                               "date",     "time", "UUID",  "list", "dict",    "bytes"};
  // The two tables part ways from index 3 on: there the types have bool and the kinds have
  // Decimal. An index into one must not be used for the other.
  const std::vector<std::string> kind_names = {"str",  "int",      "float", "Decimal", "bool", "date",
                                               "time", "datetime", "UUID",  "JSON",    "bytes"};
  // The samples stand in the order of kind_names, because k indexes both. A new kind needs an
  // entry at the same place in each.
  const std::vector<FieldValue> samples = {
      FieldValue::str("x"),          FieldValue::integer(1),   FieldValue::floating(1.0),
      FieldValue::decimal(dec(1, 0)), FieldValue::boolean(true), FieldValue::date(Date{}),
      FieldValue::time(Time{}),      FieldValue::datetime(DateTime{}), FieldValue::uuid(Uuid{}),
      json_array(),                  FieldValue::bytes("b"),
  };
  // The variant index each type code accepts.
  const std::vector<size_t> accepted = {0, 1, 2, 4, 3, 7, 5, 6, 8, 9, 9, 10};
  // A type code accepts one kind, looked up in accepted: code 3, bool, takes kind 4, and code 4,
  // Decimal, takes kind 3. List and Dict both take kind 9, JSON.
  for (uint32_t c = 0; c < kTypeCodeCount; ++c) {
    const auto code = static_cast<TypeCode>(c);
    for (size_t k = 0; k < samples.size(); ++k) {
      SCOPED_TRACE(type_names[c] + " <- " + kind_names[k]);
      FieldValue value = samples[k];
      // The JSON sample is an array, which a dict field turns down for its shape, so a matching
      // pair needs an object here.
      if (code == TypeCode::Dict && k == 9) value = json_object();
      // Constraints are set so that a type error visibly hides them.
      const auto errors = validate_value(field("f", constrained_type(code)), value);
      if (k == accepted[c]) {
        // rfind with start 0 can match only at the very beginning, so a result of 0 means the
        // message starts with that text. Constraint errors are allowed in this branch: the integer
        // 1 is below the minimum of 5.
        for (const auto& e : errors) EXPECT_NE(e.message.rfind("Invalid type", 0), 0u) << e.message;
      } else {
        // Exactly one error is expected. A str field given an integer must not report a length as
        // well, so a type error ends the checks for that value.
        expect_errors(errors, "f",
                      {{"Invalid type: expected " + type_names[c] + ", got " + kind_names[k] + ".", "invalid", {}}});
      }
    }
  }
}

// ---- Constraints ------------------------------------------------------------------------------

struct Case {
  std::string label;
  FieldType type;
  FieldValue value;
  // An empty list means that the value must pass.
  std::vector<Want> want;
};

// The field name is the same for all cases and is also the one expected in the errors. A wrong
// count ends only the call to expect_errors, so the remaining cases still run.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    expect_errors(validate_value(field("amount", c.type), c.value), "amount", c.want);
  }
}

TEST(Constraints, Str) {
  // The pairs read {max, min}, and {} leaves a limit unset, which is not the same as 0: a maximum
  // of 0 rejects a single character. With {5, 10} a text of 7 characters is above the maximum and
  // below the minimum, so it gets both errors, the maximum first.
  run_cases({
      {"5 code points in 6 bytes pass max 5", FieldType::str({5, {}}), FieldValue::str("h\xC3\xA9llo"), {}},
      {"6 code points fail max 5",
       FieldType::str({5, {}}),
       FieldValue::str("h\xC3\xA9llo!"),
       {{"Ensure this value has at most 5 characters (it has 6).", "max_length",
         {{"max_length", "5"}, {"length", "6"}}}}},
      {"2 code points fail min 3",
       FieldType::str({{}, 3}),
       FieldValue::str("\xE6\x97\xA5\xE6\x9C\xAC"),
       {{"Ensure this value has at least 3 characters (it has 2).", "min_length",
         {{"min_length", "3"}, {"length", "2"}}}}},
      {"min above max: both, max first",
       FieldType::str({5, 10}),
       FieldValue::str("abcdefg"),
       {{"Ensure this value has at most 5 characters (it has 7).", "max_length",
         {{"max_length", "5"}, {"length", "7"}}},
        {"Ensure this value has at least 10 characters (it has 7).", "min_length",
         {{"min_length", "10"}, {"length", "7"}}}}},
      {"bounds are inclusive", FieldType::str({3, 3}), FieldValue::str("abc"), {}},
      {"empty text fails min 1",
       FieldType::str({0, 1}),
       FieldValue::str(""),
       {{"Ensure this value has at least 1 characters (it has 0).", "min_length",
         {{"min_length", "1"}, {"length", "0"}}}}},
      {"max 0 fails any character",
       FieldType::str({0, {}}),
       FieldValue::str("\xF0\x9F\x98\x80"),
       {{"Ensure this value has at most 0 characters (it has 1).", "max_length",
         {{"max_length", "0"}, {"length", "1"}}}}},
      {"largest limit is written in full",
       FieldType::str({{}, kU64Max}),
       FieldValue::str("ab"),
       {{"Ensure this value has at least 18446744073709551615 characters (it has 2).", "min_length",
         {{"min_length", "18446744073709551615"}, {"length", "2"}}}}},
      {"no constraints given", FieldType::plain(TypeCode::Str), FieldValue::str(std::string(100, 'x')), {}},
      {"no limits set", FieldType::str({}), FieldValue::str(std::string(100, 'x')), {}},
  });
}

TEST(Constraints, Int) {
  // The pairs read {min, max}, and the errors come in that order too, the reverse of text. With
  // {10, 5} the value 7 breaks both limits. The params hold the limit but not the value, and the
  // cases at the ends of the range need comparisons that do not overflow.
  run_cases({
      {"min above max: both, min first",
       FieldType::integer({10, 5}),
       FieldValue::integer(7),
       {{"Ensure this value is greater than or equal to 10.", "min_value", {{"min_value", "10"}}},
        {"Ensure this value is less than or equal to 5.", "max_value", {{"max_value", "5"}}}}},
      {"negative limit",
       FieldType::integer({-5, {}}),
       FieldValue::integer(-6),
       {{"Ensure this value is greater than or equal to -5.", "min_value", {{"min_value", "-5"}}}}},
      {"bounds are inclusive", FieldType::integer({5, 5}), FieldValue::integer(5), {}},
      {"smallest limit", FieldType::integer({kI64Min, {}}), FieldValue::integer(kI64Min), {}},
      {"smallest limit as a maximum",
       FieldType::integer({{}, kI64Min}),
       FieldValue::integer(0),
       {{"Ensure this value is less than or equal to -9223372036854775808.", "max_value",
         {{"max_value", "-9223372036854775808"}}}}},
      {"largest value against a maximum",
       FieldType::integer({{}, kI64Max - 1}),
       FieldValue::integer(kI64Max),
       {{"Ensure this value is less than or equal to 9223372036854775806.", "max_value",
         {{"max_value", "9223372036854775806"}}}}},
      {"no constraints given", FieldType::plain(TypeCode::Int), FieldValue::integer(kI64Min), {}},
  });
}

TEST(Constraints, Float) {
  // A limit is written as in the number text tests: 5.0 becomes "5" and 1e23 is spelled out. Any
  // ordering comparison with NaN is false, so a NaN value or limit produces no error. 0.0 and -0.0
  // compare equal, which is why -0.0 passes a minimum of 0.0, although a limit of -0.0 still reads
  // "-0".
  run_cases({
      {"min 5.0 reads 5",
       FieldType::floating({5.0, {}}),
       FieldValue::floating(4.999),
       {{"Ensure this value is greater than or equal to 5.", "min_value", {{"min_value", "5"}}}}},
      {"max 0.1",
       FieldType::floating({{}, 0.1}),
       FieldValue::floating(0.2),
       {{"Ensure this value is less than or equal to 0.1.", "max_value", {{"max_value", "0.1"}}}}},
      {"min 1e-07 without exponent",
       FieldType::floating({1e-07, {}}),
       FieldValue::floating(0.0),
       {{"Ensure this value is greater than or equal to 0.0000001.", "min_value", {{"min_value", "0.0000001"}}}}},
      {"max 1e23 without exponent",
       FieldType::floating({{}, 1e23}),
       FieldValue::floating(kInf),
       {{"Ensure this value is less than or equal to 100000000000000000000000.", "max_value",
         {{"max_value", "100000000000000000000000"}}}}},
      {"minus infinity fails a minimum",
       FieldType::floating({-1e300, {}}),
       FieldValue::floating(-kInf),
       {{"Ensure this value is greater than or equal to -1" + std::string(300, '0') + ".", "min_value",
         {{"min_value", "-1" + std::string(300, '0')}}}}},
      {"negative zero limit",
       FieldType::floating({-0.0, {}}),
       FieldValue::floating(-1.0),
       {{"Ensure this value is greater than or equal to -0.", "min_value", {{"min_value", "-0"}}}}},
      {"infinite limit",
       FieldType::floating({{}, -kInf}),
       FieldValue::floating(0.0),
       {{"Ensure this value is less than or equal to -inf.", "max_value", {{"max_value", "-inf"}}}}},
      {"min above max: both, min first",
       FieldType::floating({10.5, 5.25}),
       FieldValue::floating(7.0),
       {{"Ensure this value is greater than or equal to 10.5.", "min_value", {{"min_value", "10.5"}}},
        {"Ensure this value is less than or equal to 5.25.", "max_value", {{"max_value", "5.25"}}}}},
      {"NaN value passes both limits", FieldType::floating({0.0, 1.0}), FieldValue::floating(kNaN), {}},
      {"NaN limits never fail", FieldType::floating({kNaN, kNaN}), FieldValue::floating(-kInf), {}},
      {"zero of either sign is equal", FieldType::floating({0.0, -0.0}), FieldValue::floating(-0.0), {}},
      {"infinity within infinite limits", FieldType::floating({-kInf, kInf}), FieldValue::floating(kInf), {}},
      {"no constraints given", FieldType::plain(TypeCode::Float), FieldValue::floating(-kInf), {}},
  });
}

TEST(Constraints, Decimal) {
  // The pairs read {digits, places}. 123.456 has 6 digits against 4 and 3 places against 2, so
  // both rules fail, digits first. The error code is "max_decimal_places" while its params key is
  // "decimal_places"; the two must not be mixed up.
  run_cases({
      {"0.001: places only",
       FieldType::decimal({2, 2}),
       FieldValue::decimal(dec(1, 3)),
       {{"Ensure that there are no more than 2 decimal places.", "max_decimal_places", {{"decimal_places", "2"}}}}},
      {"1.50: digits only (trailing zero counts)",
       FieldType::decimal({2, 2}),
       FieldValue::decimal(dec(150, 2)),
       {{"Ensure that there are no more than 2 digits in total.", "max_digits", {{"max_digits", "2"}}}}},
      {"123.456: digits then places",
       FieldType::decimal({4, 2}),
       FieldValue::decimal(dec(123456, 3)),
       {{"Ensure that there are no more than 4 digits in total.", "max_digits", {{"max_digits", "4"}}},
        {"Ensure that there are no more than 2 decimal places.", "max_decimal_places", {{"decimal_places", "2"}}}}},
      {"-0.00 has 1 digit, 2 places", FieldType::decimal({1, 2}), FieldValue::decimal(dec(0, 2, true)), {}},
      {"100 has 3 digits",
       FieldType::decimal({2, 0}),
       FieldValue::decimal(dec(100, 0)),
       {{"Ensure that there are no more than 2 digits in total.", "max_digits", {{"max_digits", "2"}}}}},
      {"zero places allowed",
       FieldType::decimal({{}, 0}),
       FieldValue::decimal(dec(5, 1, true)),
       {{"Ensure that there are no more than 0 decimal places.", "max_decimal_places", {{"decimal_places", "0"}}}}},
      {"largest coefficient has 29 digits",
       FieldType::decimal({28, 28}),
       FieldValue::decimal(dec(kMaxCoefficient, 28)),
       {{"Ensure that there are no more than 28 digits in total.", "max_digits", {{"max_digits", "28"}}}}},
      {"largest limits are written in full", FieldType::decimal({UINT32_MAX, UINT32_MAX}),
       FieldValue::decimal(dec(kMaxCoefficient, 28)), {}},
      {"no constraints given", FieldType::plain(TypeCode::Decimal), FieldValue::decimal(dec(kMaxCoefficient, 28)), {}},
  });
}

TEST(Constraints, BytesListDict) {
  // The size here is in bytes, so the text that passed a limit of 5 as Str fails it as Bytes. The
  // params hold only the limit, without the "length" entry that text errors have. The raw value is
  // built with an explicit length so that its closing NUL counts as the third byte.
  run_cases({
      {"6 bytes fail max 5, no length param",
       FieldType::bytes({5}),
       FieldValue::bytes("abcdef"),
       {{"Ensure this value has at most 5 bytes (it has 6).", "max_length", {{"max_length", "5"}}}}},
      {"bytes are counted, not code points",
       FieldType::bytes({5}),
       FieldValue::bytes("h\xC3\xA9llo"),
       {{"Ensure this value has at most 5 bytes (it has 6).", "max_length", {{"max_length", "5"}}}}},
      {"raw bytes that are not UTF-8",
       FieldType::bytes({1}),
       FieldValue::bytes(std::string("\x80\x80\0", 3)),
       {{"Ensure this value has at most 1 bytes (it has 3).", "max_length", {{"max_length", "1"}}}}},
      {"bytes at the limit", FieldType::bytes({3}), FieldValue::bytes("abc"), {}},
      {"bytes without constraints", FieldType::plain(TypeCode::Bytes), FieldValue::bytes("abc"), {}},
  });
  // Two different checks can turn down a list or dict field. A value of another kind gets the
  // "Invalid type" message, while a JSON value of the wrong shape gets "Expected a list." or
  // "Expected a dict.". A JSON null is still a JSON value, so it fails on its shape and not as a
  // missing field.
  const std::vector<std::tuple<TypeCode, FieldValue, std::vector<Want>>> shapes = {
      {TypeCode::List, json_array(), {}},
      {TypeCode::List, FieldValue::json(JsonValue{JsonArray{}}), {}},
      {TypeCode::List, json_object(), {{"Expected a list.", "invalid", {}}}},
      {TypeCode::List, FieldValue::json(JsonValue{}), {{"Expected a list.", "invalid", {}}}},
      {TypeCode::List, FieldValue::json(JsonValue{std::string("[]")}), {{"Expected a list.", "invalid", {}}}},
      {TypeCode::Dict, json_object(), {}},
      {TypeCode::Dict, json_array(), {{"Expected a dict.", "invalid", {}}}},
      {TypeCode::Dict, FieldValue::json(JsonValue{uint64_t{1}}), {{"Expected a dict.", "invalid", {}}}},
      {TypeCode::List, FieldValue::str("[]"), {{"Invalid type: expected list, got str.", "invalid", {}}}},
      {TypeCode::Str, json_array(), {{"Invalid type: expected str, got JSON.", "invalid", {}}}},
  };
  for (const auto& [code, value, want] : shapes) {
    SCOPED_TRACE(std::string(type_name(code)));
    expect_errors(validate_value(field("items", FieldType::plain(code)), value), "items", want);
  }
}

TEST(Constraints, ValidateValueIntoAppends) {
  // One vector collects the results of three calls. The passing field "b" adds nothing, and the
  // error for "a" is still in place after the later calls.
  std::vector<ValidationError> out;
  validate_value_into(field("a", FieldType::integer({10, {}})), FieldValue::integer(1), out);
  validate_value_into(field("b", FieldType::plain(TypeCode::Bool)), FieldValue::boolean(false), out);
  validate_value_into(field("c", FieldType::plain(TypeCode::Bool)), FieldValue::null(), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].field, "a");
  EXPECT_EQ(out[1].field, "c");
  EXPECT_EQ(out[1].code, "required");
}

// ---- Rule pieces for the raw-value rules --------------------------------------------------

TEST(RulePieces, RawTypeErrors) {
  // These messages have no "got" part, because the function is given only the expected code. List
  // and Dict use the same words as the shape check.
  const std::vector<std::pair<TypeCode, std::string>> cases = {
      {TypeCode::Str, "Invalid type: expected str."},       {TypeCode::Int, "Invalid type: expected int."},
      {TypeCode::Float, "Invalid type: expected float."},   {TypeCode::Bool, "Invalid type: expected bool."},
      {TypeCode::Decimal, "Invalid type: expected Decimal."}, {TypeCode::DateTime, "Invalid type: expected datetime."},
      {TypeCode::Date, "Invalid type: expected date."},     {TypeCode::Time, "Invalid type: expected time."},
      {TypeCode::Uuid, "Invalid type: expected UUID."},     {TypeCode::List, "Expected a list."},
      {TypeCode::Dict, "Expected a dict."},                 {TypeCode::Bytes, "Invalid type: expected bytes."},
  };
  for (const auto& [code, message] : cases) {
    std::vector<ValidationError> out;
    append_raw_type_error("f", code, out);
    expect_errors(out, "f", {{message, "invalid", {}}});
  }
  std::vector<ValidationError> out;
  append_required_error("email", out);
  expect_errors(out, "email", {{"This field is required.", "required", {}}});
}

TEST(RulePieces, MeasuredValuesAppendInRuleOrder) {
  // Measures counted on a text (such as "1E+2147483647") can exceed every 32-bit limit.
  std::vector<ValidationError> out;
  // Both measures are one above their limits. They have to stay 64 bits wide: 4294967296 cut down
  // to 32 bits would become 0 and pass.
  check_decimal_measures("d", 2147483648ull, 4294967296ull, {2147483647u, UINT32_MAX}, out);
  expect_errors(out, "d",
                {{"Ensure that there are no more than 2147483647 digits in total.", "max_digits",
                  {{"max_digits", "2147483647"}}},
                 {"Ensure that there are no more than 4294967295 decimal places.", "max_decimal_places",
                  {{"decimal_places", "4294967295"}}}});
  out.clear();
  // The limits keep the order of their types: {2, 1} is at most 2 and at least 1 for text, {2.0,
  // 0.5} at least 2 and at most 0.5 for floats. The text and the bytes give one error each and the
  // float gives two, hence four.
  check_str_length("s", 3, {2, 1}, out);
  check_bytes_length("b", 3, {2}, out);
  check_float_limits("x", 1.0, {2.0, 0.5}, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].message, "Ensure this value has at most 2 characters (it has 3).");
  EXPECT_EQ(out[1].message, "Ensure this value has at most 2 bytes (it has 3).");
  EXPECT_EQ(out[2].message, "Ensure this value is greater than or equal to 2.");
  EXPECT_EQ(out[3].message, "Ensure this value is less than or equal to 0.5.");
}

// ---- Reports and counts ---------------------------------------------------------------------

std::vector<FieldCheck> checks_of(std::vector<std::pair<FieldDescriptor, FieldValue>> items) {
  std::vector<FieldCheck> checks;
  // The items arrive by value, so their descriptors and values can be moved out without touching
  // anything the caller holds.
  for (auto& [d, v] : items) checks.push_back(FieldCheck{std::move(d), std::move(v)});
  return checks;
}

TEST(Report, Counts) {
  // No checks at all is valid input and gives a report with zero counts.
  const ValidationReport empty = validate_values({});
  EXPECT_TRUE(empty.errors.empty());
  EXPECT_EQ(empty.valid_count, 0u);
  EXPECT_EQ(empty.error_count, 0u);

  // One field with two errors lowers valid_count by one.
  auto two_errors = checks_of({{field("a", FieldType::integer({10, 5})), FieldValue::integer(7)},
                               {field("b", FieldType::plain(TypeCode::Bool)), FieldValue::boolean(true)},
                               {field("c", FieldType::plain(TypeCode::Bool)), FieldValue::boolean(true)}});
  // Errors are counted one by one but valid fields by name: "a" fails twice, so three checks give
  // error_count 2 and valid_count 3 - 1 = 2.
  ValidationReport r = validate_values(two_errors);
  EXPECT_EQ(r.error_count, 2u);
  EXPECT_EQ(r.valid_count, 2u);

  // Two checks named alike that both fail count once between them.
  auto same_name = checks_of({{field("x", FieldType::plain(TypeCode::Int)), FieldValue::null()},
                              {field("y", FieldType::plain(TypeCode::Int)), FieldValue::integer(1)},
                              {field("x", FieldType::str({1, {}})), FieldValue::str("ab")}});
  // The two failures share the name "x", so one name is taken off the three checks and valid_count
  // is 2, although a single check passed.
  r = validate_values(same_name);
  EXPECT_EQ(r.error_count, 2u);
  EXPECT_EQ(r.valid_count, 2u);
  EXPECT_EQ(r.errors[0].code, "required");
  EXPECT_EQ(r.errors[1].code, "max_length");

  // Errors keep check order, then rule order.
  auto ordered = checks_of({{field("z", FieldType::str({1, 5})), FieldValue::str("abc")},
                            {field("a", FieldType::plain(TypeCode::Uuid)), FieldValue::integer(1)},
                            {field("m", FieldType::plain(TypeCode::Date)), FieldValue::null()}});
  // The text "abc" breaks both of its limits and the other two fields fail once each, so four
  // errors fall on three names and none of the three checks is left as valid. The order z, a, m
  // shows that the errors are not sorted by name.
  r = validate_values(ordered);
  ASSERT_EQ(r.errors.size(), 4u);
  EXPECT_EQ(r.errors[0].code, "max_length");
  EXPECT_EQ(r.errors[1].code, "min_length");
  EXPECT_EQ(r.errors[2].message, "Invalid type: expected UUID, got int.");
  EXPECT_EQ(r.errors[3].field, "m");
  EXPECT_EQ(r.valid_count, 0u);
}

TEST(Report, MakeReportCountsDistinctNamesAndNeverGoesBelowZero) {
  // The four errors carry three distinct names, "a", "b" and "A", so 10 checks leave 7 valid.
  std::vector<ValidationError> errors(4);
  errors[0].field = "a";
  errors[1].field = "b";
  errors[2].field = "a";
  errors[3].field = "A";  // names compare as exact text
  const ValidationReport r = make_report(errors, 10);
  EXPECT_EQ(r.valid_count, 7u);
  EXPECT_EQ(r.error_count, 4u);
  EXPECT_EQ(r.errors.size(), 4u);
  // Two checks against three failed names would be -1, which an unsigned count would wrap to a
  // huge number; the result stops at zero. With three checks the subtraction gives zero by itself.
  EXPECT_EQ(count_valid(2, errors), 0u);
  EXPECT_EQ(count_valid(3, errors), 0u);
  EXPECT_EQ(count_valid(5, {}), 5u);
}

// ---- Sequential and parallel paths --------------------------------------------------------

// A record of n fields of every kind: most pass, some fail one or two rules, some are missing,
// and every 50th field repeats an earlier name.
std::vector<FieldCheck> mixed_record(size_t n) {
  std::vector<FieldCheck> checks;
  checks.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Index 49, for example, is named "f24" like the field at index 24, so the valid count has to
    // cope with names that are not unique.
    std::string name = (i % 50 == 49) ? "f" + std::to_string(i / 2) : "f" + std::to_string(i);
    const bool fail = i % 3 == 0;
    FieldDescriptor d;
    FieldValue v;
    switch (i % 9) {
      case 0:
        // The maximum is 4 and the minimum 8. Index 0 gives 2 characters, which breaks the minimum
        // only, and index 9 gives 10, which breaks the maximum only.
        d = field(name, FieldType::str({4, 8}));
        v = FieldValue::str(fail ? std::string(i % 2 ? 10 : 2, 'x') : "abcdef");
        break;
      case 1:
        d = field(name, FieldType::integer({0, 100}));
        v = FieldValue::integer(fail ? -static_cast<int64_t>(i) : 50);
        break;
      case 2:
        d = field(name, FieldType::floating({0.5, 2.5}));
        v = FieldValue::floating(fail ? 1e30 : 1.0);
        break;
      case 3:
        d = field(name, FieldType::decimal({3, 1}));
        // The failing value is 12.345, with 5 digits against 3 and 3 places against 1, so this one
        // field gives two errors.
        v = FieldValue::decimal(fail ? dec(12345, 3) : dec(125, 1));
        break;
      case 4:
        d = field(name, FieldType::plain(TypeCode::Dict), i % 4 == 0);
        v = fail ? FieldValue::null() : json_object();
        break;
      case 5:
        d = field(name, FieldType::plain(TypeCode::List));
        v = fail ? json_object() : json_array();
        break;
      case 6:
        d = field(name, FieldType::bytes({3}));
        v = FieldValue::bytes(fail ? "abcd" : "ab");
        break;
      case 7:
        d = field(name, FieldType::plain(TypeCode::Time));
        v = fail ? FieldValue::date(Date{}) : FieldValue::time(Time{});
        break;
      default:
        d = field(name, FieldType::plain(TypeCode::Bool));
        v = FieldValue::boolean(true);
        break;
    }
    checks.push_back(FieldCheck{std::move(d), std::move(v)});
  }
  return checks;
}

// The report as the rules define it, one check after the other.
ValidationReport reference_report(const std::vector<FieldCheck>& checks) {
  ValidationReport r;
  std::set<std::string> names;
  for (const FieldCheck& c : checks) {
    for (auto& e : validate_value(c.descriptor, c.value)) {
      // The name is copied into the set before the error is moved into the report; after the move
      // e.field could no longer be relied on.
      names.insert(e.field);
      r.errors.push_back(std::move(e));
    }
  }
  r.error_count = r.errors.size();
  // The comparison comes before the subtraction because the sizes are unsigned and must not wrap
  // below zero.
  r.valid_count = checks.size() > names.size() ? checks.size() - names.size() : 0;
  return r;
}

TEST(Threshold, ReportsMatchTheSequentialDefinition) {
  // The sizes lie on both sides of the switch at 128 fields, and 1 is the smallest record. 4099 is
  // prime, so it cannot be cut into equal blocks of more than one field.
  for (size_t n : {size_t{1}, size_t{126}, size_t{127}, size_t{128}, size_t{129}, size_t{1000}, size_t{4099},
                   size_t{20000}}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const auto checks = mixed_record(n);
    const ValidationReport want = reference_report(checks);
    const ValidationReport got = validate_values(checks);
    // Two reports without errors would match trivially, so there must be something to compare.
    // Even the record of one field fails, at index 0.
    ASSERT_GT(want.error_count, 0u);
    EXPECT_TRUE(same_errors(got.errors, want.errors));
    EXPECT_EQ(got.error_count, want.error_count);
    EXPECT_EQ(got.valid_count, want.valid_count);
  }
}

TEST(Threshold, OneMorePassingFieldAcrossTheThreshold) {
  auto checks = mixed_record(127);
  const ValidationReport below = validate_values(checks);
  // The new field passes and its name "extra" is not used by mixed_record, so crossing from 127 to
  // 128 fields may change nothing but valid_count, by one.
  checks.push_back(FieldCheck{field("extra", FieldType::plain(TypeCode::Bool)), FieldValue::boolean(false)});
  ASSERT_EQ(checks.size(), 128u);
  const ValidationReport at = validate_values(checks);
  EXPECT_TRUE(same_errors(at.errors, below.errors));
  EXPECT_EQ(at.error_count, below.error_count);
  EXPECT_EQ(at.valid_count, below.valid_count + 1);
}

TEST(Threshold, ConcurrentCallersGetTheirOwnReports) {
  const auto big = mixed_record(5000);
  const auto small = mixed_record(100);
  // The wanted reports are finished before any thread starts, so the threads only read the shared
  // records and reports.
  const ValidationReport want_big = reference_report(big);
  const ValidationReport want_small = reference_report(small);
  // The threads only add to this tally, and the one assertion is made on the main thread after
  // they have ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value, since the loop goes on changing t while the threads
    // run. The rest is captured by reference and outlives the threads because they are joined
    // below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // Odd threads use the 5000-field record and even ones the 100-field record, so calls above
        // and below the threshold overlap. Six threads with five rounds make 30 calls.
        const auto& checks = t % 2 ? big : small;
        const auto& want = t % 2 ? want_big : want_small;
        const ValidationReport got = validate_values(checks);
        if (!same_errors(got.errors, want.errors) || got.valid_count != want.valid_count) ++mismatches;
      }
    });
  }
  // The join must come before the tally is read and before the records that the threads refer to
  // go out of scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- No allocation on the passing path ----------------------------------------------------

TEST(Allocation, PassingRecordsBelowThePoolThresholdAllocateNothing) {
  // The record is built before counting starts, so its own allocations are left out. The name is
  // 46 bytes long, more than the usual standard libraries keep inside a string object, so an
  // accidental copy of it would show up as an allocation.
  const auto checks = checks_of({
      {field("name", FieldType::str({64, 1})), FieldValue::str("Jos\xC3\xA9 " + std::string(40, 'x'))},
      {field("age", FieldType::integer({0, 150})), FieldValue::integer(42)},
      {field("score", FieldType::floating({0.0, 1.0})), FieldValue::floating(0.5)},
      {field("price", FieldType::decimal({10, 2})), FieldValue::decimal(dec(123456, 2))},
      {field("active", FieldType::plain(TypeCode::Bool)), FieldValue::boolean(true)},
      {field("created", FieldType::plain(TypeCode::DateTime)), FieldValue::datetime(DateTime{})},
      {field("id", FieldType::plain(TypeCode::Uuid)), FieldValue::uuid(Uuid{})},
      {field("tags", FieldType::plain(TypeCode::List)), json_array()},
      {field("meta", FieldType::plain(TypeCode::Dict), true), FieldValue::null()},
      {field("blob", FieldType::bytes({16})), FieldValue::bytes("0123456789")},
  });
  // The count is reset before the flag is set, so the measured stretch holds the one call and the
  // report it returns.
  g_allocations = 0;
  t_counting = true;
  const ValidationReport r = validate_values(checks);
  // Counting stops before the checks below, since the test framework may allocate memory itself.
  t_counting = false;
  EXPECT_EQ(g_allocations.load(), 0u);
  EXPECT_EQ(r.error_count, 0u);
  // All ten fields count as valid, the null "meta" among them because it is nullable.
  EXPECT_EQ(r.valid_count, 10u);

  // The counter does see the failure path, so the zero above means something.
  auto failing = checks;
  // Index 1 is "age", whose minimum is 0, so -1 gives exactly one error. The order of the list
  // above matters here.
  failing[1].value = FieldValue::integer(-1);
  g_allocations = 0;
  t_counting = true;
  const ValidationReport f = validate_values(failing);
  t_counting = false;
  EXPECT_GT(g_allocations.load(), 0u);
  EXPECT_EQ(f.error_count, 1u);

  // Below the pool threshold the whole record stays on the allocation-free sequential path.
  std::vector<FieldCheck> wide;
  // The ten checks are repeated up to 127, the largest size below the threshold. They are copied
  // before counting begins, so the growth of the vector is not measured.
  for (size_t i = 0; i < 127; ++i) wide.push_back(checks[i % checks.size()]);
  g_allocations = 0;
  t_counting = true;
  const ValidationReport w = validate_values(wide);
  t_counting = false;
  EXPECT_EQ(g_allocations.load(), 0u);
  // Names repeat many times in this record, but only failed names are taken off the count, so all
  // 127 remain valid.
  EXPECT_EQ(w.valid_count, wide.size());
}

}  // namespace
