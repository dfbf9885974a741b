// The JSON parser: recursive descent over the text, with the nesting limit, the number
// rules (unsigned, negative signed, else double) and error positions by line and column.
#include <charconv>
#include <system_error>
#include <utility>

#include "platform/json/json.h"
#include "platform/text/format.h"

namespace tevrin {

std::string JsonParseError::text() const {
  return text::format("{} at line {} column {}", message, line, column);
}

namespace {

// The messages are views of string literals, so a JsonParseError stays valid after the Parser and
// the parsed text are gone.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedListSep = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectSep = "expected `,` or `}`";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kKeyNotString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidLiteral = "invalid literal";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kInvalidUtf8 = "invalid unicode code point";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for anything that is not a hex digit; hex4 relies on that sign to reject the escape.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence (2..4 bytes) that starts at p, or 0.
size_t utf8_sequence(const char* p, const char* end) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  size_t n;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 could only start overlong forms and 80..BF are continuation bytes, so none of them
  // is accepted as a lead byte and they end in the return of 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Must come before p[1] is read. A sequence cut off by the end of the text also gives 0, so it
  // is reported as an invalid code point rather than as an unfinished string.
  if (static_cast<size_t>(end - p) < n) return 0;
  const auto b1 = static_cast<unsigned char>(p[1]);
  if (b1 < lo || b1 > hi) return 0;
  // Only the second byte has a range that depends on the lead; the others need just the 10xxxxxx
  // pattern.
  for (size_t i = 2; i < n; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Does no checking of its own: unicode_escape passes neither surrogates nor values past U+10FFFF.
// For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A cursor over the text, used for one parse. Each reading method starts with p_ on the first byte
// of its construct and, on success, leaves it just past the last one; on failure it records the
// error through fail() and returns false, which callers pass straight up. The text is not copied,
// so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : begin_(text.data()), p_(begin_), end_(begin_ + text.size()) {}

  bool parse(JsonValue& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    // `out` already holds the first value at this point, so a false return does not mean it is
    // untouched.
    if (p_ != end_) return fail(kTrailingCharacters, p_);
    return true;
  }

  JsonParseError error() const {
    JsonParseError e;
    e.message = message_;
    e.line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q != at_; ++q) {
      if (*q == '\n') {
        ++e.line;
        line_start = q + 1;
      }
    }
    // The offending character counts itself; at the end there is none to count.
    e.column = static_cast<uint64_t>(at_ - line_start) + (at_ != end_ ? 1 : 0);
    return e;
  }

 private:
  // Returns false so that callers can report and leave in one statement; leaving at once is what
  // keeps the first error from being overwritten.
  bool fail(std::string_view message, const char* at) {
    message_ = message;
    at_ = at;
    return false;
  }

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  // `depth` counts the arrays and objects around the value.
  bool value(JsonValue& out, unsigned depth) {
    // Reached for empty or blank text, and also after a ':' or an array's ',' with nothing behind
    // it.
    if (p_ == end_) return fail(kEofValue, p_);
    switch (*p_) {
      case 'n': return literal("null", out, JsonValue(nullptr));
      case 't': return literal("true", out, JsonValue(true));
      case 'f': return literal("false", out, JsonValue(false));
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = JsonValue(std::move(s));
        return true;
      }
      case '[': return array(out, depth);
      case '{': return object(out, depth);
      default:
        if (*p_ == '-' || is_digit(*p_)) return number(out);
        return fail(kExpectedValue, p_);
    }
  }

  // Compares byte by byte so the error points at the first wrong letter. What follows the word is
  // left to the caller: "nullx" fails in parse() as trailing characters.
  bool literal(std::string_view word, JsonValue& out, JsonValue v) {
    for (const char c : word) {
      if (p_ == end_) return fail(kEofValue, p_);
      if (*p_ != c) return fail(kInvalidLiteral, p_);
      ++p_;
    }
    out = std::move(v);
    return true;
  }

  bool array(JsonValue& out, unsigned depth) {
    // The outermost array has depth 0, so 127 levels pass and the 128th bracket fails. This bounds
    // the recursion, and with it the stack that hostile or broken input can use.
    if (depth >= kJsonMaxDepth) return fail(kRecursionLimit, p_);
    ++p_;
    JsonArray items;
    skip_space();
    if (p_ == end_) return fail(kEofList, p_);
    if (*p_ == ']') {
      ++p_;
      out = JsonValue(std::move(items));
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      items.push_back(std::move(item));
      skip_space();
      if (p_ == end_) return fail(kEofList, p_);
      if (*p_ == ']') {
        ++p_;
        out = JsonValue(std::move(items));
        return true;
      }
      if (*p_ != ',') return fail(kExpectedListSep, p_);
      ++p_;
      skip_space();
      // Only "[1,]" is caught here; for "[1," the loop goes round and value() reports the end of
      // the text.
      if (p_ != end_ && *p_ == ']') return fail(kTrailingComma, p_);
    }
  }

  bool object(JsonValue& out, unsigned depth) {
    if (depth >= kJsonMaxDepth) return fail(kRecursionLimit, p_);
    ++p_;
    std::vector<JsonEntry> entries;
    skip_space();
    if (p_ == end_) return fail(kEofObject, p_);
    if (*p_ == '}') {
      ++p_;
      out = JsonValue(JsonObject());
      return true;
    }
    for (;;) {
      // Matters after a comma; on the first pass the end has already been ruled out.
      if (p_ == end_) return fail(kEofValue, p_);
      if (*p_ != '"') return fail(kKeyNotString, p_);
      JsonEntry entry;
      if (!string(entry.key)) return false;
      skip_space();
      if (p_ == end_) return fail(kEofObject, p_);
      if (*p_ != ':') return fail(kExpectedColon, p_);
      ++p_;
      skip_space();
      if (!value(entry.value, depth + 1)) return false;
      entries.push_back(std::move(entry));
      skip_space();
      if (p_ == end_) return fail(kEofObject, p_);
      if (*p_ == '}') {
        ++p_;
        // Entries are gathered in written order and sorted once, which avoids shifting the vector
        // on each insert. The written order must be kept up to here, because it decides which
        // duplicate is the last.
        out = JsonValue(JsonObject::from_entries(std::move(entries)));
        return true;
      }
      if (*p_ != ',') return fail(kExpectedObjectSep, p_);
      ++p_;
      skip_space();
      if (p_ != end_ && *p_ == '}') return fail(kTrailingComma, p_);
    }
  }

  // Four hex digits after "\u"; p_ is on the first.
  bool hex4(uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return fail(kEofString, p_);
      const int v = hex_value(*p_);
      if (v < 0) return fail(kInvalidEscape, p_);
      cp = cp << 4 | static_cast<uint32_t>(v);
      ++p_;
    }
    return true;
  }

  // "\u" escapes, joining a surrogate pair; p_ is on the 'u'.
  bool unicode_escape(std::string& out) {
    ++p_;
    uint32_t cp;
    if (!hex4(cp)) return false;
    // A low half cannot come first. p_ is already past the digits, so p_ - 1 points at the last of
    // them.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(kLoneSurrogate, p_ - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // The second escape must follow the high half directly, with no other character between.
      for (const char want : {'\\', 'u'}) {
        if (p_ == end_) return fail(kEofString, p_);
        if (*p_ != want) return fail(kEndOfHexEscape, p_);
        ++p_;
      }
      uint32_t low;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(kLoneSurrogate, p_ - 1);
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // p_ is on the opening quote.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto b = static_cast<unsigned char>(*p_);
        // Plain ASCII is skipped over and appended as one run; only bytes that need a decision
        // stop the scan.
        if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) return fail(kEofString, p_);
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b < 0x20) return fail(kControlCharacter, p_);
      if (b >= 0x80) {
        const size_t n = utf8_sequence(p_, end_);
        if (n == 0) return fail(kInvalidUtf8, p_);
        out.append(p_, n);
        p_ += n;
        continue;
      }
      // Backslash.
      ++p_;
      if (p_ == end_) return fail(kEofString, p_);
      switch (*p_) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
          if (!unicode_escape(out)) return false;
          // unicode_escape has already moved past its last digit, so the shared ++p_ below must be
          // skipped or it would swallow a character.
          continue;
        default: return fail(kInvalidEscape, p_);
      }
      ++p_;
    }
  }

  // A digit run: returns false at the end of the text or on a non-digit, with the error set.
  bool need_digit() {
    if (p_ == end_) return fail(kEofValue, p_);
    if (!is_digit(*p_)) return fail(kInvalidNumber, p_);
    return true;
  }

  bool number(JsonValue& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) {
      ++p_;
      if (!need_digit()) return false;
    }
    const char* int_begin = p_;
    uint64_t magnitude = 0;
    bool overflow = false;
    // Reading *p_ is fine here: value() saw a digit, or need_digit() checked the one after '-'.
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone, so "01" fails at the 1.
      if (p_ != end_ && is_digit(*p_)) return fail(kInvalidNumber, p_);
    } else {
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const auto d = static_cast<uint64_t>(*p_ - '0');
        // Tested before multiplying, since the product may wrap. With magnitude
        // 1844674407370955161, a next digit of 5 still fits and 6 sets the flag; after that the
        // magnitude is not used and the number becomes a double.
        if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
      }
    }
    const char* int_end = p_;
    const char* frac_begin = p_;
    const char* frac_end = p_;
    bool is_integer = true;
    if (p_ != end_ && *p_ == '.') {
      is_integer = false;
      ++p_;
      if (!need_digit()) return false;
      frac_begin = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      frac_end = p_;
    }
    int64_t exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_integer = false;
      ++p_;
      bool negative_exponent = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        negative_exponent = *p_ == '-';
        ++p_;
      }
      if (!need_digit()) return false;
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        // Stops growing once it reaches 10^9, so a long exponent cannot overflow, while its digits
        // are still consumed. The value only serves the range decision below; from_chars reads the
        // exponent from the text itself.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p_ - '0');
      }
      if (negative_exponent) exponent = -exponent;
    }

    if (is_integer && !overflow) {
      if (!negative) {
        out = JsonValue(magnitude);
        return true;
      }
      // Allows 2^63, the magnitude of the smallest int64_t. The unsigned subtraction wraps to the
      // two's complement pattern, so 5 becomes -5 and 2^63 becomes INT64_MIN.
      if (magnitude != 0 && magnitude <= (uint64_t{1} << 63)) {
        out = JsonValue(static_cast<int64_t>(0 - magnitude));
        return true;
      }
      // "-0" and integers below the signed range are doubles.
    }

    double d = 0;
    // Converts the whole number again from its first byte, sign included. The syntax has been
    // checked by now, so only the range can still fail, and in that case d is left unchanged.
    const auto r = std::from_chars(start, p_, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range both ways: past the largest double fails, below the smallest is zero.
      // The decimal exponent of the first non-zero digit tells which.
      int64_t adjusted = 0;
      const char* q = int_begin;
      while (q != int_end && *q == '0') ++q;
      if (q != int_end) {
        // Counts the integer digits from the first non-zero one: 123e400 gives 3 + 400 = 403,
        // which is positive and fails.
        adjusted = int_end - q;
      } else {
        q = frac_begin;
        while (q != frac_end && *q == '0') ++q;
        // Zero or negative, by the number of zeros after the point: 0.001e-400 gives -2 - 400 =
        // -402, which becomes zero.
        adjusted = frac_begin - q;
      }
      if (adjusted + exponent > 0) return fail(kNumberOutOfRange, p_ - 1);
      d = negative ? -0.0 : 0.0;
    }
    out = JsonValue(d);
    return true;
  }

  const char* begin_;
  // Next unread byte. It may equal end_, so it is compared with end_ before being read.
  const char* p_;
  const char* end_;
  std::string_view message_;
  const char* at_ = nullptr;
};

}  // namespace

JsonParseResult parse_json(std::string_view text) {
  JsonParseResult result;
  Parser parser(text);
  result.ok = parser.parse(result.value);
  if (!result.ok) {
    result.value = JsonValue();
    result.error = parser.error();
  }
  return result;
}

}  // namespace tevrin
