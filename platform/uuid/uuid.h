// A UUID as its 16 bytes, in the order they are written, with its text parse (simple,
// hyphenated, braced and URN forms) and the lower-case hyphenated output.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevrin {

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Why a text is not a UUID; uuid_error_text renders it. Kept allocation-free so a failed
// parse costs nothing until the text is wanted.
struct UuidError {
  enum class Kind : uint8_t { None, InvalidCharacter, InvalidLength, GroupCount, GroupLength };
  Kind kind = Kind::None;
  char character[4] = {};     // InvalidCharacter: the character's UTF-8 bytes
  uint8_t character_size = 0;
  uint32_t group = 0;         // GroupLength: the group, counted from 0
  uint64_t expected = 0;      // GroupLength: its required length
  uint64_t found = 0;         // byte position from 1 (InvalidCharacter), length or count
};
std::string uuid_error_text(const UuidError& error);

struct UuidResult {
  Uuid value;
  UuidError error;
  bool ok() const { return error.kind == UuidError::Kind::None; }
};

// Accepts 32 hex digits, 8-4-4-4-12 hyphenated, that form in braces, or "urn:uuid:" and that
// form; hex digits in either case. Errors are checked in this order over the text without its
// prefix: a character other than a hex digit or '-', the length of an unprefixed text without
// hyphens, the number of groups, the first group of the wrong length.
UuidResult parse_uuid(std::string_view text);

inline constexpr size_t kUuidTextSize = 36;
// Lower-case hyphenated form; writes exactly kUuidTextSize characters.
size_t format_uuid(const Uuid& uuid, char* out);
std::string uuid_to_string(const Uuid& uuid);

}  // namespace tevrin
