// Decimal facility: the shared grammar (exponent form included), the exact and the rounding
// builders at the 96-bit and scale-28 edges, and the plain positional text.
#include <gtest/gtest.h>

#include <string>

#include "platform/decimal/decimal.h"

namespace tevrin {
namespace {

using E = DecimalError;

// Builds values too wide for an integer literal, most significant digit first: "150" runs through
// 1, 15 and 150. The input must be digits only, since nothing is checked; an empty text gives 0.
u128 u128_from(std::string_view digits) {
  u128 v = 0;
  for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

// This is 2^96 - 1, so the same digits ending in 6 are the smallest whole number that must be
// refused.
const u128 kMax = Decimal::kMaxCoefficient;  // 79228162514264337593543950335

// Whole texts are compared, so any change of wording in error_text shows up here. Success has no
// row.
TEST(DecimalErrors, TextsAreFixed) {
  const std::pair<E, std::string_view> cases[] = {
      {E::Empty, "Invalid decimal: empty"},
      {E::TwoPoints, "Invalid decimal: two decimal points"},
      {E::LeadingUnderscore, "Invalid decimal: must start lead with a number"},
      {E::UnknownCharacter, "Invalid decimal: unknown character"},
      {E::NoDigits, "Invalid decimal: no digits found"},
      {E::Overflow, "Invalid decimal: overflow from too many digits"},
      {E::Precision, "Number has a high precision that can not be represented."},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(error_text(e), text);
}

// One expected reading: the value is coefficient / 10^scale, negated if negative is set. "1.50" is
// 150 at scale 2, so trailing zeros survive. The coefficient is held as digits because it can
// exceed 64 bits, and goes through u128_from for the comparison.
struct Parsed {
  std::string_view text;
  std::string_view coefficient;  // decimal digits
  bool negative;
  uint8_t scale;
  std::string_view rendered;
};

// Texts that both parses read the same way, since nothing needs rounding.
const Parsed kExactTexts[] = {
    {"1.50", "150", false, 2, "1.50"},
    {"0.05", "5", false, 2, "0.05"},
    {"-12.5", "125", true, 1, "-12.5"},
    {"7", "7", false, 0, "7"},
    {"+7", "7", false, 0, "7"},
    {".5", "5", false, 1, "0.5"},
    {"5.", "5", false, 0, "5"},
    {"1_000", "1000", false, 0, "1000"},
    {"1_0.0_1", "1001", false, 2, "10.01"},
    {"000123.4500", "1234500", false, 4, "123.4500"},
    {"-0", "0", false, 0, "0"},
    {"-0.00", "0", false, 2, "0.00"},
    {"79228162514264337593543950335", "79228162514264337593543950335", false, 0, "79228162514264337593543950335"},
    {"-7.9228162514264337593543950335", "79228162514264337593543950335", true, 28,
     "-7.9228162514264337593543950335"},
    {"0.0000000000000000000000000001", "1", false, 28, "0.0000000000000000000000000001"},
    // Exponent form, as Python's Decimal writes it.
    {"1E-8", "1", false, 8, "0.00000001"},
    {"0E-8", "0", false, 8, "0.00000000"},
    {"1.0E-7", "10", false, 8, "0.00000010"},
    {"1e-07", "1", false, 7, "0.0000001"},
    {"-1.5e-3", "15", true, 4, "-0.0015"},
    {"1E+2", "100", false, 0, "100"},
    {"1.5E+3", "1500", false, 0, "1500"},
    {"1.50E+1", "150", false, 1, "15.0"},
    {"12.345E+1", "12345", false, 2, "123.45"},
    {"1e5", "100000", false, 0, "100000"},
    {"1E+0", "1", false, 0, "1"},
    {"1E-0", "1", false, 0, "1"},
    {"0E+2", "0", false, 0, "0"},
    {"-0E-3", "0", false, 3, "0.000"},
    {"1E-28", "1", false, 28, "0.0000000000000000000000000001"},
    {"1E+28", "10000000000000000000000000000", false, 0, "10000000000000000000000000000"},
    {"7.9228162514264337593543950335E+28", "79228162514264337593543950335", false, 0,
     "79228162514264337593543950335"},
    // More than 28 places in the mantissa is fine when the exponent brings the scale back.
    {"0.000000000000000000000000000001E+5", "1", false, 25, "0.0000000000000000000000001"},
};

// Checks the three stored parts and then the text made from them, so a parsing mistake can be told
// from a formatting one.
void expect_parsed(const DecimalResult& r, const Parsed& c) {
  // In a helper, ASSERT returns from the helper alone: the failed row skips its value checks and
  // the caller's loop goes on.
  ASSERT_TRUE(r.ok()) << error_text(r.error);
  // A failure here reports just that the coefficients differ; the rendered text below shows the
  // number actually read.
  EXPECT_TRUE(r.value.coefficient == u128_from(c.coefficient));
  EXPECT_EQ(r.value.negative, c.negative);
  EXPECT_EQ(r.value.scale, c.scale);
  EXPECT_EQ(decimal_to_string(r.value), c.rendered);
}

// The exponent is subtracted from the count of places: "1.50E+1" has 2 - 1 = 1 place and stays 150
// at scale 1. Where that falls below zero, the coefficient takes up the rest: "1E+2" becomes 100
// at scale 0. Zero carries no sign, so "-0.00" is stored as non-negative but keeps scale 2.
TEST(ParseDecimal, ExactTextsReadTheSameByBothParses) {
  for (const Parsed& c : kExactTexts) {
    SCOPED_TRACE(std::string(c.text));
    // The rounding parse must not alter a value that already fits, so both calls are held to the
    // same row.
    expect_parsed(parse_decimal_exact(c.text), c);
    expect_parsed(parse_decimal_rounded(c.text), c);
  }
}

// Which error wins matters where several could apply: ".." reports the second point and not the
// lack of digits, and "._5" reports the underscore because no digit has come before it.
// Underscores are accepted between mantissa digits, as in "1_000", but nowhere in an exponent.
TEST(ParseDecimal, GrammarErrorsAreSharedByBothParses) {
  const std::pair<std::string_view, E> cases[] = {
      {"", E::Empty},
      {"1.2.3", E::TwoPoints},
      {"..", E::TwoPoints},
      {"_1", E::LeadingUnderscore},
      {"-_1", E::LeadingUnderscore},
      {"._5", E::LeadingUnderscore},
      {"abc", E::UnknownCharacter},
      {"NaN", E::UnknownCharacter},
      {"-NaN", E::UnknownCharacter},
      {"sNaN", E::UnknownCharacter},
      {"Infinity", E::UnknownCharacter},
      {"-Infinity", E::UnknownCharacter},
      {"inf", E::UnknownCharacter},
      {" 1", E::UnknownCharacter},
      {"1 ", E::UnknownCharacter},
      {"1,5", E::UnknownCharacter},
      {"--1", E::UnknownCharacter},
      {"1-", E::UnknownCharacter},
      {"1E", E::UnknownCharacter},
      {"1E+", E::UnknownCharacter},
      {"1E5x", E::UnknownCharacter},
      {"1E5.0", E::UnknownCharacter},
      {"1E_5", E::UnknownCharacter},
      {"1E5_0", E::UnknownCharacter},
      {"1e5e5", E::UnknownCharacter},
      {"-", E::NoDigits},
      {"+", E::NoDigits},
      {".", E::NoDigits},
      {"-.", E::NoDigits},
      {"E5", E::NoDigits},
      {".e5", E::NoDigits},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(parse_decimal_exact(text).error, error);
    EXPECT_EQ(parse_decimal_rounded(text).error, error);
  }
}

// Overflow means that the whole part does not fit, Precision that the fraction does not. "8E+28"
// has 29 digits like the maximum but is larger. "1.0E-28" needs 1 + 28 = 29 places and is refused,
// although dropping its last zero would make it fit; zero gets no exemption either, as "0E-29"
// shows.
TEST(ParseDecimalExact, RefusesWhatDoesNotFit) {
  const std::pair<std::string_view, E> cases[] = {
      {"79228162514264337593543950336", E::Overflow},
      {"-79228162514264337593543950336", E::Overflow},
      {"123456789012345678901234567890.5", E::Overflow},
      {"1E+29", E::Overflow},
      {"8E+28", E::Overflow},
      {"79228162514264337593543950335E+1", E::Overflow},
      {"1E+999999999999999999999", E::Overflow},
      {"0.12345678901234567890123456789", E::Precision},  // 29 places
      {"7.9228162514264337593543950336", E::Precision},   // fits 28 places, not 96 bits
      {"1E-29", E::Precision},
      {"0E-29", E::Precision},
      {"1.0E-28", E::Precision},
      {"1E-999999999999999999999", E::Precision},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(parse_decimal_exact(text).error, error);
  }
  // Zero times any power of ten is still zero.
  const auto zero = parse_decimal_exact("0E+999999999999");
  // The exponent is wider than 32 bits and must neither wrap nor count as overflow. The text "0"
  // also shows that the scale ends at 0.
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(decimal_to_string(zero.value), "0");
}

// Digits are kept up to scale 28 or the 96-bit limit, whichever comes first, and the next digit
// decides. A half goes away from zero: "5E-29" becomes 1 at scale 28, where rounding half to even
// would give 0. With ten digits before the point, 29 digits fill the coefficient at scale 19.
TEST(ParseDecimalRounded, RoundsAtTheFirstDigitThatDoesNotFit) {
  // In the row ending 503355, the first 29 digits are exactly the maximum and the following 5
  // would push them over it. The parse therefore goes back one place: 28 digits are kept, the next
  // digit, a 5 followed by another 5, rounds them up, and the scale is 27.
  const Parsed cases[] = {
      // 29 places: the 29th digit decides.
      {"0.12345678901234567890123456789", "1234567890123456789012345679", false, 28,
       "0.1234567890123456789012345679"},
      {"0.12345678901234567890123456784", "1234567890123456789012345678", false, 28,
       "0.1234567890123456789012345678"},
      {"-0.00000000000000000000000000005", "1", true, 28, "-0.0000000000000000000000000001"},
      // Rounded to zero: no sign left.
      {"-0.00000000000000000000000000004", "0", false, 28, "0.0000000000000000000000000000"},
      // The coefficient fills up before scale 28.
      {"1234567890.12345678901234567894", "12345678901234567890123456789", false, 19,
       "1234567890.1234567890123456789"},
      {"1234567890.12345678901234567895", "12345678901234567890123456790", false, 19,
       "1234567890.1234567890123456790"},
      // Rounding up past 96 bits drops a place.
      {"7.92281625142643375935439503355", "7922816251426433759354395034", false, 27,
       "7.922816251426433759354395034"},
      {"79228162514264337593543950335.4", "79228162514264337593543950335", false, 0,
       "79228162514264337593543950335"},
      // The exponent moves the point before the rounding place is chosen.
      {"1E-30", "0", false, 28, "0.0000000000000000000000000000"},
      {"5E-29", "1", false, 28, "0.0000000000000000000000000001"},
      {"1.23456789012345678901234567890E-1", "1234567890123456789012345679", false, 28,
       "0.1234567890123456789012345679"},
      {"1.2345678901234567890123456789012345E+5", "12345678901234567890123456789", false, 23,
       "123456.78901234567890123456789"},
      // Twenty-nine nines overflow 96 bits; the 29th digit rounds the rest up to ten.
      {"9.99999999999999999999999999999E+0", "10000000000000000000000000000", false, 27,
       "10.000000000000000000000000000"},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    expect_parsed(parse_decimal_rounded(c.text), c);
  }
  // At scale 0 there is no place left to give up, so the maximum followed by .5 is Overflow,
  // whereas the same digits followed by .4 round down and pass above.
  const std::pair<std::string_view, E> failures[] = {
      {"79228162514264337593543950336", E::Overflow},
      {"79228162514264337593543950335.5", E::Overflow},  // rounding up at scale 0
      {"1E+29", E::Overflow},
      // The whole text is read, also past the digit that decides.
      {"0.123456789012345678901234567891x", E::UnknownCharacter},
  };
  for (const auto& [text, error] : failures) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(parse_decimal_rounded(text).error, error);
  }
}

// The text never uses an exponent, has exactly scale digits after the point, and gets a zero
// before the point when the coefficient is too short: 123 at scale 3 is 0.123.
TEST(FormatDecimal, PlainPositionalText) {
  struct Case {
    u128 coefficient;
    bool negative;
    uint8_t scale;
    std::string_view text;
  };
  const Case cases[] = {
      {0, false, 0, "0"},
      {0, false, 3, "0.000"},
      {5, false, 2, "0.05"},
      {123, true, 3, "-0.123"},
      {123, false, 2, "1.23"},
      {u128{1} << 64, false, 0, "18446744073709551616"},
      {u128_from("10000000000000000000"), false, 0, "10000000000000000000"},  // the 19-digit split
      {u128_from("10000000000000000001"), false, 1, "1000000000000000000.1"},
      {kMax, true, 0, "-79228162514264337593543950335"},
      {kMax, true, 28, "-7.9228162514264337593543950335"},
      {1, true, 28, "-0.0000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    const Decimal d{c.coefficient, c.negative, c.scale};
    char buf[kDecimalTextMax];
    const size_t n = format_decimal(d, buf);
    // The view takes its length from the return value, so the buffer needs no terminator.
    EXPECT_EQ(std::string_view(buf, n), c.text);
    const auto back = parse_decimal_exact(c.text);
    ASSERT_TRUE(back.ok());
    // Compares the value as a whole after reading it back. This works because the zero rows are
    // non-negative; a negative zero would come back without its sign.
    EXPECT_EQ(back.value, d) << c.text;
  }
}

// Counts the digits of the coefficient, with zero counting as one digit.
TEST(DigitCount, CountsCoefficientDigits) {
  const std::pair<u128, uint32_t> cases[] = {
      {0, 1},
      {1, 1},
      {9, 1},
      {10, 2},
      {150, 3},
      {u128_from("9999999999999999999"), 19},
      {u128_from("10000000000000000000"), 20},
      {u128_from("9999999999999999999999999999"), 28},
      {u128_from("10000000000000000000000000000"), 29},
      {kMax, 29},
  };
  for (const auto& [coefficient, digits] : cases) EXPECT_EQ(digit_count(Decimal{coefficient, false, 0}), digits);
  // Either side of every power of ten and of every power of two a coefficient can reach.
  u128 power = 10;
  // power runs from 10 to 10^28, the last power of ten not above kMax, and digits is the length of
  // power itself, from 2 to 29. At each step power - 1 is all nines and one digit shorter. The
  // final multiplication to 10^29 still fits in 128 bits, so the loop ends without wrapping.
  for (uint32_t digits = 2; power <= kMax; ++digits, power *= 10) {
    EXPECT_EQ(digit_count(Decimal{power - 1, false, 0}), digits - 1);
    EXPECT_EQ(digit_count(Decimal{power, false, 0}), digits);
    EXPECT_EQ(digit_count(Decimal{power + 1, false, 0}), digits);
  }
  // Powers of two are tested because a count derived from the bit length would go wrong next to
  // them, for example at 7, 8 and 9 or 15, 16 and 17.
  for (int bit = 0; bit < 96; ++bit) {
    const u128 two = u128{1} << bit;
    for (u128 c : {two - 1, two, two + 1}) {
      // For bit 0, two - 1 is 0, and the division loop below would count no digits for it, while
      // digit_count gives 1. The first table covers that value.
      if (c == 0 || c > kMax) continue;
      uint32_t expected = 0;
      // Counts by plain division by ten, independent of the way digit_count works.
      for (u128 rest = c; rest != 0; rest /= 10) ++expected;
      EXPECT_EQ(digit_count(Decimal{c, false, 0}), expected);
    }
  }
  // Places are the scale; leading zeros after the point are places, not digits.
  const auto d = parse_decimal_exact("0.001");
  // "0.001" is coefficient 1 at scale 3, so one digit goes with three places, and the count can be
  // smaller than the scale.
  EXPECT_EQ(digit_count(d.value), 1u);
  EXPECT_EQ(d.value.scale, 3);
}

}  // namespace
}  // namespace tevrin
