// The digits and decimal places that validate_many counts on the text of a Decimal value's
// str(). Pure text measure: the text is never parsed as a number, so any text has a count.
#pragma once
#include <cstdint>
#include <string_view>

namespace tevrin::core {

struct DecimalDigits {
  uint64_t digits = 0;
  uint64_t places = 0;
  friend bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

// Counts in bytes of the UTF-8 text. One leading '-' is dropped; an exponent ('e' or 'E', the
// first one) shifts the mantissa's counts by its value when it reads as a signed 32-bit
// integer, and by 0 otherwise; only leading '0's are not counted, every other byte is (a '+',
// a second '.', a letter). Trailing zeros count: "1.50" gives 3 digits and 2 places.
DecimalDigits count_decimal_digits(std::string_view text);

}  // namespace tevrin::core
