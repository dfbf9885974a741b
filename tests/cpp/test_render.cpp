// Tests of the JSON rendering of records: every value kind's text, the object's key order and
// duplicate names, and the two ways a record cannot be rendered.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/decimal/decimal.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/serialize/render_json.h"

namespace tevrin::core {
namespace {

// The descriptors made here carry no constraints. The record tests place them in a vector that
// runs parallel to the values, so position ties a name to its value.
FieldDescriptor field(std::string name, TypeCode code) { return FieldDescriptor{std::move(name), FieldType::plain(code)}; }

// A helper with a return value cannot use ASSERT_TRUE, which returns void, so a text that fails to
// parse is reported and parsed.value is still returned.
Decimal decimal(std::string_view text) {
  DecimalResult parsed = parse_decimal_exact(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.value;
}

// The other fifteen bytes keep their default, which the uuid case below expects to be zero: 0x2a
// gives a text ending in "2a" after nothing but zeros.
Uuid uuid_of(uint8_t last) {
  Uuid u;
  u.bytes[15] = last;
  return u;
}

struct RenderCase {
  const char* what;
  FieldValue value;
  JsonValue expected;
};

TEST(RenderValue, EveryKindRendersItsText) {
  const std::vector<RenderCase> cases = {
      {"str", FieldValue::str("h\xC3\xA9"), JsonValue(std::string("h\xC3\xA9"))},
      {"non-negative int as unsigned", FieldValue::integer(7), JsonValue(uint64_t{7})},
      {"negative int as signed", FieldValue::integer(-7), JsonValue(int64_t{-7})},
      {"float", FieldValue::floating(1.5), JsonValue(1.5)},
      {"bool", FieldValue::boolean(true), JsonValue(true)},
      {"decimal keeps its places", FieldValue::decimal(decimal("1.50")), JsonValue(std::string("1.50"))},
      {"date", FieldValue::date(Date{2024, 1, 15}), JsonValue(std::string("2024-01-15"))},
      {"time, millisecond fraction", FieldValue::time(Time{9, 5, 3, 120'000'000}), JsonValue(std::string("09:05:03.120"))},
      {"date-time in UTC", FieldValue::datetime(DateTime{Date{2024, 1, 15}, Time{10, 30, 0, 0}}),
       JsonValue(std::string("2024-01-15T10:30:00+00:00"))},
      {"uuid", FieldValue::uuid(uuid_of(0x2a)), JsonValue(std::string("00000000-0000-0000-0000-00000000002a"))},
      {"bytes as base64", FieldValue::bytes("foo"), JsonValue(std::string("Zm9v"))},
      {"json as it is", FieldValue::json(JsonValue(JsonArray{JsonValue(true)})), JsonValue(JsonArray{JsonValue(true)})},
      {"null", FieldValue::null(), JsonValue()},
  };
  // The check does not stop the loop, so one run reports each kind that renders wrongly, named by
  // its label.
  for (const RenderCase& c : cases) EXPECT_EQ(render_value(c.value), c.expected) << c.what;
}

TEST(RecordToJson, KeysSortedByBytesAndTheLastOfEqualNamesWins) {
  // Upper-case "B" (0x42) sorts before "a" (0x61) and "b" (0x62). The name "a" occurs twice, with
  // 2 and then "last", so four fields give three keys.
  const std::vector<FieldDescriptor> fields = {field("b", TypeCode::Int), field("a", TypeCode::Int),
                                               field("B", TypeCode::Int), field("a", TypeCode::Str)};
  const std::vector<FieldValue> values = {FieldValue::integer(1), FieldValue::integer(2), FieldValue::integer(3),
                                          FieldValue::str("last")};
  auto result = record_to_json(fields, values);
  // std::get throws on the wrong alternative, so the test has to stop here if an error came back.
  ASSERT_TRUE(std::holds_alternative<JsonObject>(result));
  const JsonObject& object = std::get<JsonObject>(result);
  std::vector<std::string> keys;
  for (const JsonEntry& e : object.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(*object.find("a"), JsonValue(std::string("last")));
}

TEST(RecordToJson, ACountMismatchIsASerializationErrorOnTheBatch) {
  // Two descriptors against one value leave no single field to blame, so the error names '<batch>'
  // and gives both counts.
  const std::vector<FieldDescriptor> fields = {field("a", TypeCode::Int), field("b", TypeCode::Int)};
  const std::vector<FieldValue> values = {FieldValue::integer(1)};
  auto result = record_to_json(fields, values);
  ASSERT_TRUE(std::holds_alternative<CoreError>(result));
  EXPECT_EQ(core_error_display(std::get<CoreError>(result)),
            "serialization error on field '<batch>': descriptor count (2) does not match value count (1)");
}

TEST(RecordToJson, TheFirstNonFiniteFloatInFieldOrderFails) {
  // Both values are non-finite, and "a" would come first in the sorted object. An error that names
  // "z" shows that the failure follows field order, not key order.
  const std::vector<FieldDescriptor> fields = {field("z", TypeCode::Float), field("a", TypeCode::Float)};
  const std::vector<FieldValue> values = {FieldValue::floating(-std::numeric_limits<double>::infinity()),
                                          FieldValue::floating(std::nan(""))};
  auto result = record_to_json(fields, values);
  ASSERT_TRUE(std::holds_alternative<CoreError>(result));
  EXPECT_EQ(core_error_display(std::get<CoreError>(result)),
            "serialization error on field 'z': float value -inf is not representable in JSON (NaN/Infinity)");
  EXPECT_TRUE(is_non_finite(values[1]));
  // 1e308 is still below the largest double, about 1.8e308, so size alone does not make a value
  // non-finite. An integer is never non-finite.
  EXPECT_FALSE(is_non_finite(FieldValue::floating(1e308)));
  EXPECT_FALSE(is_non_finite(FieldValue::integer(0)));
}

}  // namespace
}  // namespace tevrin::core
