// JSON facility: the value model's key order, the parser's number and string rules, the
// nesting limit, and error messages with their line and column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/json/json.h"

namespace tevrin {
namespace {

// A failed parse is recorded with EXPECT rather than ASSERT, because gtest's fatal assertions can
// only be used in functions returning void. The caller therefore still gets a value to compare
// after a failure, and the comparison may add a second report for the same text.
JsonValue parse_ok(std::string_view text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok) << text << ": " << r.error.text();
  return std::move(r.value);
}

// Copies the keys in the order entries() yields them and does no sorting of its own, so comparing
// the result with a literal list checks the object's own order as well as its keys.
std::vector<std::string> keys_of(const JsonObject& o) {
  std::vector<std::string> keys;
  for (const JsonEntry& e : o.entries()) keys.push_back(e.key);
  return keys;
}

TEST(JsonObject, KeysInByteOrderAndInsertReplaces) {
  JsonObject o;
  o.insert("b", JsonValue(uint64_t{1}));
  // This key needs bytes compared as unsigned: 0xC3 is 195, above 'z' at 122, but as a signed char
  // it would be -61 and sort first.
  o.insert("\xC3\xA9", JsonValue(uint64_t{2}));  // é sorts after every ASCII key
  o.insert("Zeta", JsonValue(uint64_t{3}));
  o.insert("alpha", JsonValue(uint64_t{4}));
  o.insert("al", JsonValue(uint64_t{5}));  // a prefix comes first
  // Inserting an existing key changes the value, here even its type from integer to string, and
  // adds no entry: six inserts leave five keys.
  o.insert("b", JsonValue(std::string("again")));
  // "Zeta" leads because 'Z' is 0x5A and 'a' is 0x61; an order that ignored case would put it last
  // of the ASCII keys.
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"Zeta", "al", "alpha", "b", "\xC3\xA9"}));
  // Fatal, since the next line dereferences the pointer.
  ASSERT_NE(o.find("b"), nullptr);
  EXPECT_EQ(*o.find("b"), JsonValue(std::string("again")));
  EXPECT_EQ(o.find("c"), nullptr);

  // Built in one go from entries in any order: the same order, the last of equal keys wins.
  std::vector<JsonEntry> entries;
  for (const char* k : {"b", "a", "b", "c", "a"}) entries.push_back({k, JsonValue(std::string(k) + "!")});
  // Index 4 is the second "a". Both entries for "a" were built as "a!", so without this change the
  // check below could not tell which of them won.
  entries[4].value = JsonValue(std::string("last a"));
  const JsonObject built = JsonObject::from_entries(std::move(entries));
  EXPECT_EQ(keys_of(built), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*built.find("a"), JsonValue(std::string("last a")));

  // A larger object, each key written twice in descending order, agrees with insert().
  std::vector<JsonEntry> many;
  // Built through insert(), this object is the reference for from_entries(). Byte order differs
  // from numeric order here, as "k10" comes before "k2", so neither the writing order nor its
  // reverse is the right answer.
  JsonObject inserted;
  for (int round = 0; round < 2; ++round) {
    for (int k = 40; k > 0; --k) {
      std::string key = "k";
      key += std::to_string(k);
      // The round is part of the value: key "k7" gets 7 first and 107 second, so keeping an entry
      // from the first round makes the two objects differ.
      many.push_back({key, JsonValue(uint64_t(round * 100 + k))});
      inserted.insert(key, JsonValue(uint64_t(round * 100 + k)));
    }
  }
  EXPECT_EQ(JsonObject::from_entries(std::move(many)), inserted);
  EXPECT_EQ(inserted.size(), 40u);
}

// The expected values spell out the number types: uint64_t for whole numbers from zero up, int64_t
// for negative ones, and double once the value leaves those ranges or the text has a point or
// exponent. 18446744073709551615 is still an integer, and one more is a double.
TEST(ParseJson, Numbers) {
  struct Case {
    std::string_view text;
    JsonValue expected;
  };
  const Case cases[] = {
      {"0", JsonValue(uint64_t{0})},
      {"18446744073709551615", JsonValue(UINT64_MAX)},
      {"18446744073709551616", JsonValue(18446744073709551616.0)},
      {"-1", JsonValue(int64_t{-1})},
      {"-9223372036854775808", JsonValue(INT64_MIN)},
      {"-9223372036854775809", JsonValue(-9223372036854775809.0)},
      {"1.5", JsonValue(1.5)},
      {"1e2", JsonValue(100.0)},  // an exponent makes a float even when whole
      {"1E+2", JsonValue(100.0)},
      {"-2.5e-3", JsonValue(-0.0025)},
      {"1e-400", JsonValue(0.0)},  // below the double range is zero, not an error
      {"5e-324", JsonValue(5e-324)},
      {"1.7976931348623157e308", JsonValue(1.7976931348623157e308)},
      {"0.1", JsonValue(0.1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_ok(c.text), c.expected);
  }
  // Negative zero is checked apart from the table because -0.0 == 0.0 holds, so equality would not
  // notice a lost sign. Even "-0", which has neither point nor exponent, must be a double, since
  // int64_t has no negative zero.
  for (const std::string_view negative_zero : {"-0", "-0.0", "-1e-400"}) {
    const JsonValue v = parse_ok(negative_zero);
    ASSERT_TRUE(std::holds_alternative<double>(v.v)) << negative_zero;
    EXPECT_TRUE(std::signbit(std::get<double>(v.v))) << negative_zero;
  }
}

TEST(ParseJson, StringsAndEscapes) {
  // The raw literals leave the backslashes for the parser to decode; the second of each pair holds
  // the resulting UTF-8 bytes. For the first surrogate pair, 0x10000 + 0x3D * 0x400 + 0x200 gives
  // U+1F600, which is F0 9F 98 80.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // surrogate pair joined
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", "h\xC3\xA9llo \xF0\x9F\x98\x80"},  // raw UTF-8 kept
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(parse_ok(text), JsonValue(std::string(expected)));
  }
  // Kept out of the table because the result contains a NUL: a string_view made from a plain
  // literal would end at "a", so the length 3 is given explicitly.
  EXPECT_EQ(parse_ok(R"("a\u0000b")"), JsonValue(std::string("a\0b", 3)));
}

TEST(ParseJson, ContainersKeepSortedUniqueKeys) {
  // Covers all four JSON whitespace characters around the value, and a repeated key whose values
  // differ in kind, an array first and an object later.
  const JsonValue v = parse_ok(" \t\r\n{\"b\": [1, -2, 3.5, true, false, null, \"s\", {}, []], "
                               "\"a\": {\"z\": 1, \"Z\": 2}, \"b\": {\"y\": 0}} \n");
  ASSERT_TRUE(v.is_object());
  const JsonObject& o = std::get<JsonObject>(v.v);
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"a", "b"}));
  // Sorting applies to inner objects too: "z" is written first but "Z" comes out ahead.
  EXPECT_EQ(keys_of(std::get<JsonObject>(o.find("a")->v)), (std::vector<std::string>{"Z", "z"}));
  JsonObject y;
  y.insert("y", JsonValue(uint64_t{0}));
  EXPECT_EQ(*o.find("b"), JsonValue(y));  // the later "b" won

  // The same array was replaced by the later "b" above, so it is parsed again alone to check its
  // elements.
  const JsonValue a = parse_ok("[1, -2, 3.5, true, false, null, \"s\", {}, []]");
  const JsonArray expected = {JsonValue(uint64_t{1}), JsonValue(int64_t{-2}), JsonValue(3.5),
                              JsonValue(true),        JsonValue(false),       JsonValue(),
                              JsonValue(std::string("s")), JsonValue(JsonObject()), JsonValue(JsonArray())};
  EXPECT_EQ(a, JsonValue(expected));
}

TEST(ParseJson, NestingLimit) {
  // Wraps a single 0 in `depth` containers, so nested(2, "[", "]") is "[[0]]". The scalar adds no
  // level: 127 containers pass and 128 fail.
  auto nested = [](size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += "0";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_TRUE(parse_json(nested(127, "[", "]")).ok);
  EXPECT_TRUE(parse_json(nested(127, "{\"a\":", "}")).ok);
  auto r = parse_json(nested(128, "[", "]"));
  ASSERT_FALSE(r.ok);
  // The error points at the bracket that goes one level too deep, before anything inside it is
  // read.
  EXPECT_EQ(r.error.text(), "recursion limit exceeded at line 1 column 128");
  r = parse_json(nested(128, "{\"a\":", "}"));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.text(), "recursion limit exceeded at line 1 column 636");  // 127 * 5 + 1
  // Arrays and objects count towards one shared limit: 64 pairs make 128 levels, although there
  // are only 64 of each kind.
  r = parse_json(nested(64, "[{\"k\":", "}]"));
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.message, "recursion limit exceeded");
  // Deep nesting far past the limit stops at the limit instead of exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(100000, '[')).ok);
}

TEST(ParseJson, ErrorsWithLineAndColumn) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // The cases that json.dumps output can meet.
      {"[NaN]", "expected value at line 1 column 2"},
      {R"({"a": NaN})", "expected value at line 1 column 7"},
      {"[Infinity]", "expected value at line 1 column 2"},
      {"[-Infinity]", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5E+309]", "number out of range at line 1 column 10"},
      {R"(["\ud800"])", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\ud800")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      // Other syntax errors.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1, 2:3})", "key must be a string at line 1 column 9"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"[1,\n  tru", "EOF while parsing a value at line 2 column 5"},
      {"[1,\n  trux]", "invalid literal at line 2 column 6"},
      {"{\n\"a\": [1,\n2,\n}", "expected value at line 4 column 1"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\xC3\xA9", "expected value at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(std::string(text));
    const auto r = parse_json(text);
    // Fatal, so one text that is wrongly accepted ends the test and the rest of the table is not
    // tried.
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.text(), message);
    // A failure leaves no partial result, even when elements were already read, as in "[1 2]".
    EXPECT_TRUE(r.value.is_null());
  }
  // A number too large for a double: the column is that of its last digit.
  const std::string big = "[1" + std::string(400, '0') + "]";
  // The bracket is column 1, the digit 1 is column 2 and the 400 zeros fill columns 3 to 402. The
  // value, 1e400, is written without an exponent, so the range error must also come from plain
  // digits.
  EXPECT_EQ(parse_json(big).error.text(), "number out of range at line 1 column 402");
}

}  // namespace
}  // namespace tevrin
