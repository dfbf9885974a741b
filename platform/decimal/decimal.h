// A decimal number with a 96-bit unsigned coefficient, a sign and a scale of 0..28, with its
// two text parses (exact, and rounding to what fits) and its plain positional text.
// value = (negative ? -1 : 1) * coefficient / 10^scale; trailing zeros are kept (1.50 is 150 at scale 2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevrin {

using u128 = unsigned __int128;

struct Decimal {
  static constexpr uint32_t kMaxScale = 28;
  static constexpr u128 kMaxCoefficient = (u128{1} << 96) - 1;

  u128 coefficient = 0;  // < 2^96
  bool negative = false;
  uint8_t scale = 0;     // 0..28
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

enum class DecimalError : uint8_t {
  None,
  Empty,              // ""
  TwoPoints,          // a second '.'
  LeadingUnderscore,  // '_' before any digit
  UnknownCharacter,   // anything outside the grammar (NaN, Infinity, a bad exponent, ...)
  NoDigits,           // "-", ".", "E5"
  Overflow,           // the integer part does not fit 96 bits
  Precision,          // more than 28 places, or the digits after the point do not fit 96 bits
};
std::string_view error_text(DecimalError error);

struct DecimalResult {
  Decimal value;
  DecimalError error = DecimalError::None;
  bool ok() const { return error == DecimalError::None; }
};

// Both parses read the same grammar: an optional leading '+' or '-'; digits with at most one
// '.' (".5" and "5." count), where '_' after the first digit is skipped; then optionally 'E' or
// 'e', an optional sign and one or more digits. A negative exponent adds to the scale, a
// positive one multiplies the coefficient out ("1.5E+3" is 1500 at scale 0, "0E-8" is zero at
// scale 8). A zero result is never negative ("-0.00" is zero at scale 2).

// Nothing is rounded: a result past 96 bits or scale 28 fails.
DecimalResult parse_decimal_exact(std::string_view text);
// Keeps digits while the scale stays within 28 and the coefficient fits; the first digit that
// does not fit rounds half up (away from zero) and the rest are dropped. Fails only on syntax,
// on an integer part past 96 bits, or when rounding up overflows at scale 0.
DecimalResult parse_decimal_rounded(std::string_view text);

// Plain positional text, never an exponent: "1.50", "0.05", "0.00", "-12.5", "7".
inline constexpr size_t kDecimalTextMax = 32;  // sign, 29 digits, point, or sign "0." and 28 digits
size_t format_decimal(const Decimal& d, char* out);
std::string decimal_to_string(const Decimal& d);

// Number of decimal digits of the coefficient, 1 for zero (1.50 has 3, 0.001 has 1).
uint32_t digit_count(const Decimal& d);

}  // namespace tevrin
