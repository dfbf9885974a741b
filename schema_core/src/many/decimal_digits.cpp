// count_decimal_digits in 64-bit arithmetic: an exponent can push the digit count past any
// 32-bit limit ("1E+2147483647" has 2147483648 digits).
#include "schema_core/src/many/decimal_digits.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace tevrin::core {

namespace {

std::string_view drop_sign(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return text;
}

// Bytes left once the leading '0's are gone, but at least 1.
uint64_t significant_length(std::string_view digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? 1 : digits.size() - first;
}

// The point and plain forms (the text holds no exponent and has lost its sign).
DecimalDigits count_mantissa(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) return {significant_length(text), 0};
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return {2, 0};  // a lone "."
  // The significant length of whole + fraction, without joining them.
  const size_t first = whole.find_first_not_of('0');
  const uint64_t digits = first != std::string_view::npos ? whole.size() - first + fraction.size()
                                                          : significant_length(fraction);
  return {digits, fraction.size()};
}

// An optional single sign and one or more ASCII digits within the signed 32-bit range.
std::optional<int64_t> exponent_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;  // |INT32_MIN|
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return negative ? -magnitude : magnitude;
}

}  // namespace

DecimalDigits count_decimal_digits(std::string_view text) {
  text = drop_sign(text);
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return count_mantissa(text);
  const DecimalDigits mantissa = count_mantissa(drop_sign(text.substr(0, e)));
  const int64_t x = exponent_value(text.substr(e + 1)).value_or(0);
  // Text lengths and |x| stay far below 2^62, so neither sum can overflow.
  const int64_t digits = static_cast<int64_t>(mantissa.digits) + std::max<int64_t>(x, 0);
  const int64_t places = static_cast<int64_t>(mantissa.places) - x;
  return {static_cast<uint64_t>(std::max<int64_t>(digits, 1)), static_cast<uint64_t>(std::max<int64_t>(places, 0))};
}

}  // namespace tevrin::core
