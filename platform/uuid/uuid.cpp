// UUID text parse and output. The common forms take a straight path; the checks that name
// an error only run once a text has failed.
#include "platform/uuid/uuid.h"

#include <array>

#include "platform/text/format.h"

namespace tevrin {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
// These add up to 32 digits; with the four hyphens between groups that makes the 36 characters
// decode_hyphenated requires.
constexpr uint64_t kGroupLengths[5] = {8, 4, 4, 4, 12};

// Hex digit values by byte; -1 for every other byte.
constexpr auto kHexTable = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}();

// The cast matters where char is signed: a byte of 0x80 or above would otherwise become a negative
// index.
inline int hex_value(char c) { return kHexTable[static_cast<unsigned char>(c)]; }

// The hyphenated form straight through: true when `body` is exactly 8-4-4-4-12 hex digits.
bool decode_hyphenated(std::string_view body, Uuid& out) {
  if (body.size() != 36 || body[8] != '-' || body[13] != '-' || body[18] != '-' || body[23] != '-') return false;
  // Offset of the first digit of each byte's pair, stepping over the hyphens: byte 3 reads 6 and
  // 7, byte 4 reads 9 and 10.
  static constexpr uint8_t kPairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  // Digits are checked together after the loop instead of one by one, so `out` has already been
  // overwritten when this returns false.
  int bad = 0;
  for (size_t i = 0; i < 16; ++i) {
    const int hi = hex_value(body[kPairs[i]]);
    const int lo = hex_value(body[kPairs[i] + 1]);
    bad |= hi | lo;  // any -1 sets the sign bit
    out.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return bad >= 0;
}

// The whole UTF-8 character that starts at text[i]; a malformed sequence shows as U+FFFD.
void take_character(std::string_view text, size_t i, UuidError& e) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Continuation bytes (0x80 to 0xBF) and bytes that can never start a character (0xC0, 0xC1, 0xF5
  // and up) give 0, which selects the replacement character.
  size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4                   ? 4
                                                            : 0;
  if (n > 1) {
    // The sequence is cut off by the end of the text; zeroing n also keeps the loop below from
    // reading past it.
    if (i + n > text.size()) n = 0;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 0;
    }
  }
  if (n == 0) {
    e.character[0] = '\xEF';
    e.character[1] = '\xBF';
    e.character[2] = '\xBD';
    e.character_size = 3;
    return;
  }
  for (size_t k = 0; k < n; ++k) e.character[k] = text[i + k];
  e.character_size = static_cast<uint8_t>(n);
}

// Reads the hex digits of `body` (hyphens skipped) into the 16 bytes; the caller has checked
// that there are exactly 32 of them.
void decode(std::string_view body, Uuid& out) {
  size_t nibble = 0;
  for (const char c : body) {
    if (c == '-') continue;
    const auto v = static_cast<uint8_t>(hex_value(c));
    // The high digit assigns the whole byte, clearing whatever an earlier attempt left there, and
    // the low digit is then merged in: "a7" gives 0xA0, then 0xA7.
    out.bytes[nibble / 2] = static_cast<uint8_t>(nibble % 2 == 0 ? v << 4 : out.bytes[nibble / 2] | v);
    ++nibble;
  }
}

}  // namespace

UuidResult parse_uuid(std::string_view text) {
  UuidResult r;
  std::string_view body = text;
  size_t offset = 0;
  bool prefixed = false;
  if (text.starts_with(kUrnPrefix)) {
    body.remove_prefix(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    prefixed = true;
  } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    // "{}" leaves an empty body, which passes the character scan and is then reported as one group
    // instead of five.
    body = text.substr(1, text.size() - 2);
    offset = 1;
    prefixed = true;
  }
  if (decode_hyphenated(body, r.value)) return r;

  size_t hyphens = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '-') {
      ++hyphens;
    } else if (hex_value(c) < 0) {
      r.error.kind = UuidError::Kind::InvalidCharacter;
      // Position and character come from the full text, so the prefix counts: in "{g}" the `g` is
      // found at 2.
      take_character(text, offset + i, r.error);
      r.error.found = offset + i + 1;
      return r;
    }
  }

  // A prefixed text must be hyphenated, so 32 bare digits in braces go on to the group check and
  // fail with a count of 1.
  if (hyphens == 0 && !prefixed) {
    // The scan has left nothing but hex digits here, so the size is the digit count decode relies
    // on; empty text fails with length 0.
    if (body.size() != 32) {
      r.error.kind = UuidError::Kind::InvalidLength;
      r.error.found = body.size();
      return r;
    }
    decode(body, r.value);
    return r;
  }

  if (hyphens != 4) {
    r.error.kind = UuidError::Kind::GroupCount;
    r.error.found = hyphens + 1;
    return r;
  }
  size_t start = 0;
  for (uint32_t g = 0; g < 5; ++g) {
    // Exactly four hyphens are present, so find succeeds for the first four groups; the last runs
    // to the end and may be empty.
    size_t stop = g < 4 ? body.find('-', start) : body.size();
    if (stop - start != kGroupLengths[g]) {
      r.error.kind = UuidError::Kind::GroupLength;
      r.error.group = g;
      r.error.expected = kGroupLengths[g];
      r.error.found = stop - start;
      return r;
    }
    start = stop + 1;
  }
  decode(body, r.value);
  return r;
}

std::string uuid_error_text(const UuidError& e) {
  switch (e.kind) {
    case UuidError::Kind::None: return {};
    case UuidError::Kind::InvalidCharacter:
      // The view carries its size because a four-byte character fills the array and leaves no
      // terminator.
      return text::format("invalid character: found `{}` at {}", std::string_view(e.character, e.character_size),
                          e.found);
    case UuidError::Kind::InvalidLength:
      return text::format("invalid length: expected length 32 for simple format, found {}", e.found);
    case UuidError::Kind::GroupCount: return text::format("invalid group count: expected 5, found {}", e.found);
    case UuidError::Kind::GroupLength:
      return text::format("invalid group length in group {}: expected {}, found {}", e.group, e.expected, e.found);
  }
  return {};
}

size_t format_uuid(const Uuid& uuid, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  char* o = out;
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens precede bytes 4, 6, 8 and 10, giving 32 digits plus 4 hyphens; no terminating null
    // is written.
    if (i == 4 || i == 6 || i == 8 || i == 10) *o++ = '-';
    *o++ = kHex[uuid.bytes[i] >> 4];
    *o++ = kHex[uuid.bytes[i] & 0x0F];
  }
  return kUuidTextSize;
}

std::string uuid_to_string(const Uuid& uuid) {
  char buf[kUuidTextSize];
  // The length must be passed, since buf has no terminator.
  return std::string(buf, format_uuid(uuid, buf));
}

}  // namespace tevrin
