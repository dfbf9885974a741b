// UUID facility: the four accepted forms, the error texts in their order of checking with
// their 1-based positions, and the lower-case hyphenated output.
#include <gtest/gtest.h>

#include <string>

#include "platform/uuid/uuid.h"

namespace tevrin {
namespace {

// Whatever form was parsed, formatting gives this text back: lower case, with hyphens, and without
// braces or prefix.
constexpr std::string_view kCanonical = "12345678-9abc-def0-1234-56789abcdef0";

TEST(ParseUuid, AcceptedFormsGiveTheSameBytes) {
  const std::string_view forms[] = {
      "12345678-9abc-def0-1234-56789abcdef0",
      "12345678-9ABC-DEF0-1234-56789ABCDEF0",
      "123456789abcdef0123456789abcdef0",
      "123456789ABCdef0123456789abcDEF0",
      "{12345678-9abc-def0-1234-56789abcdef0}",
      "urn:uuid:12345678-9abc-def0-1234-56789ABCDEF0",
  };
  // The bytes follow the text from left to right, two digits each, with no swapping inside groups:
  // "12345678" starts the array as 0x12, 0x34, 0x56, 0x78.
  const Uuid expected{{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}};
  for (const std::string_view text : forms) {
    SCOPED_TRACE(std::string(text));
    const auto r = parse_uuid(text);
    // The value is compared only after a successful parse; on failure the error's own text goes
    // into the test output.
    ASSERT_TRUE(r.ok()) << uuid_error_text(r.error);
    EXPECT_EQ(r.value, expected);
    EXPECT_EQ(uuid_to_string(r.value), kCanonical);
  }
}

TEST(ParseUuid, ErrorTextsInOrderOfChecking) {
  // A bad character is reported ahead of any length or group fault. Without hyphens the plain
  // length is checked next; with hyphens, braces or the prefix it is the group count and then the
  // first group of wrong length. Positions count from the start of the whole text: the prefix
  // takes 9 characters, so a bad eighth digit is at 17, and after a brace it is at 9.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"not-a-uuid", "invalid character: found `n` at 1"},
      {"12345678-9abc-def0-1234-56789abcdefg", "invalid character: found `g` at 36"},
      {"12345678-9abc-def0-1234-56789abcdefX0123", "invalid character: found `X` at 36"},  // before the length
      {"urn:uuid:1234567x-9abc-def0-1234-56789abcdef0", "invalid character: found `x` at 17"},
      {"{1234567x-9abc-def0-1234-56789abcdef0}", "invalid character: found `x` at 9"},
      {"URN:UUID:12345678-9abc-def0-1234-56789abcdef0", "invalid character: found `U` at 1"},
      {"{12345678-9abc-def0-1234-56789abcdef0", "invalid character: found `{` at 1"},
      {"12345678-9abc-def0-1234-56789abcdef0}", "invalid character: found `}` at 37"},
      {"1234567\xC3\xA9-9abc-def0-1234-56789abcdef0", "invalid character: found `\xC3\xA9` at 8"},
      {"12\xE2\x82\xAC", "invalid character: found `\xE2\x82\xAC` at 3"},
      {"12\xF0\x9F\x98\x80", "invalid character: found `\xF0\x9F\x98\x80` at 3"},
      {"12\xFF", "invalid character: found `\xEF\xBF\xBD` at 3"},  // not UTF-8: the replacement character
      {"12\xC3", "invalid character: found `\xEF\xBF\xBD` at 3"},
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"123", "invalid length: expected length 32 for simple format, found 3"},
      {"123456789abcdef0123456789abcdef01", "invalid length: expected length 32 for simple format, found 33"},
      {"{123456789abcdef0123456789abcdef0}", "invalid group count: expected 5, found 1"},
      {"urn:uuid:123456789abcdef0123456789abcdef0", "invalid group count: expected 5, found 1"},
      {"1234-5678", "invalid group count: expected 5, found 2"},
      {"1-2-3-4-5-6", "invalid group count: expected 5, found 6"},
      {"-", "invalid group count: expected 5, found 2"},
      {"123456789-abc-def0-1234-56789abcdef0", "invalid group length in group 0: expected 8, found 9"},
      {"12345678-9abc-def0-1234-56789abcdef", "invalid group length in group 4: expected 12, found 11"},
      {"12345678-9abc-def01-234-56789abcdef0", "invalid group length in group 2: expected 4, found 5"},
      {"----", "invalid group length in group 0: expected 8, found 0"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(std::string(text));
    const auto r = parse_uuid(text);
    // The error is read only once the parse is known to have failed.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(uuid_error_text(r.error), message);
  }
}

TEST(FormatUuid, LowerCaseHyphenated) {
  Uuid u;
  // Multiplying by 17 doubles a hex digit: 10 gives 170, which is 0xaa, and 15 gives 255, the most
  // a byte can hold. The last six bytes bring in the letters, which shows their case.
  for (uint8_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<uint8_t>(i * 17);
  // The buffer has room for the text and no terminator, so the views below are built with an
  // explicit length.
  char buf[kUuidTextSize];
  ASSERT_EQ(format_uuid(u, buf), kUuidTextSize);
  EXPECT_EQ(std::string_view(buf, kUuidTextSize), "00112233-4455-6677-8899-aabbccddeeff");
  // Parsing the output must give the same bytes back, which ties the formatter to the parser.
  EXPECT_EQ(parse_uuid(std::string_view(buf, kUuidTextSize)).value, u);
  EXPECT_EQ(uuid_to_string(Uuid{}), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
}  // namespace tevrin
