// Number texts of validation messages. Floats start from std::to_chars' shortest scientific
// form (exact shortest round-trip digits) and have those digits re-laid without the exponent,
// since the fixed format of to_chars writes the exact binary value's digits instead.
#include "schema_core/src/validate/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tevrin::core {

size_t write_float_text(double value, char* out) {
  char* p = out;
  if (std::isnan(value)) {
    std::memcpy(p, "nan", 3);
    return 3;
  }
  if (std::signbit(value)) {
    *p++ = '-';
    value = -value;
  }
  if (std::isinf(value)) {
    std::memcpy(p, "inf", 3);
    return static_cast<size_t>(p - out) + 3;
  }

  // Shortest scientific form: "d[.ddd]e(+|-)xx".
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char digits[20];
  int count = 0;
  const char* s = sci;
  for (; s < r.ptr && *s != 'e'; ++s) {
    if (*s != '.') digits[count++] = *s;
  }
  int exponent = 0;
  std::from_chars(s + 1 + (s[1] == '+'), r.ptr, exponent);

  // digits[0] stands at 10^exponent.
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
    std::memcpy(p, digits, static_cast<size_t>(count));
    p += count;
  } else if (exponent >= count - 1) {
    std::memcpy(p, digits, static_cast<size_t>(count));
    p += count;
    for (int i = 0; i < exponent - (count - 1); ++i) *p++ = '0';
  } else {
    const int integer_digits = exponent + 1;
    std::memcpy(p, digits, static_cast<size_t>(integer_digits));
    p += integer_digits;
    *p++ = '.';
    std::memcpy(p, digits + integer_digits, static_cast<size_t>(count - integer_digits));
    p += count - integer_digits;
  }
  return static_cast<size_t>(p - out);
}

std::string float_text(double value) {
  char buf[kNumberTextCapacity];
  return std::string(buf, write_float_text(value, buf));
}

std::string unsigned_text(uint64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string signed_text(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace tevrin::core
