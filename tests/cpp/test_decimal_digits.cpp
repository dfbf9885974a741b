// count_decimal_digits: the digit and place counts that validate_many takes from a Decimal
// value's text, for every form the text can take (plain, point, exponent, odd text).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "schema_core/src/many/decimal_digits.h"

namespace {

using tevrin::core::count_decimal_digits;
using tevrin::core::DecimalDigits;

struct Case {
  std::string_view text;
  uint64_t digits;
  uint64_t places;
};

class CountDecimalDigits : public testing::TestWithParam<Case> {};

TEST_P(CountDecimalDigits, CountsDigitsAndPlaces) {
  const Case& c = GetParam();
  EXPECT_EQ(count_decimal_digits(c.text), (DecimalDigits{c.digits, c.places})) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CountDecimalDigits,
    testing::Values(
        // point and plain forms; leading zeros do not count, trailing zeros do
        Case{"123.45", 5, 2}, Case{"1.50", 3, 2}, Case{"-0.00", 1, 2}, Case{"0.001", 1, 3}, Case{".5", 1, 1},
        Case{"5.", 1, 0}, Case{"00012.3400", 6, 4}, Case{"10.05", 4, 2}, Case{"0", 1, 0}, Case{"", 1, 0},
        Case{"000", 1, 0}, Case{"0.", 1, 0}, Case{".", 2, 0},
        // exponent forms
        Case{"1E+5", 6, 0}, Case{"1E-3", 1, 3}, Case{"1.23E-7", 3, 9}, Case{"-1.5E+3", 5, 0}, Case{"0E-7", 1, 7},
        Case{"0E+2", 3, 0}, Case{"1e5", 6, 0}, Case{"-1E-1", 1, 1}, Case{"1E-0000000003", 1, 3},
        Case{"1E+2147483647", 2147483648, 0}, Case{"1E-2147483648", 1, 2147483648}, Case{"12.5E+1", 4, 0},
        Case{"--5e1", 2, 0},
        // an exponent that is not a signed 32-bit integer counts as 0
        Case{"5e", 1, 0}, Case{"5e+", 1, 0}, Case{"5e++1", 1, 0}, Case{"5e 1", 1, 0}, Case{"5e1x", 1, 0},
        Case{"1e9999999999", 1, 0}, Case{"1E+2147483648", 1, 0}, Case{"1E-2147483649", 1, 0},
        Case{"1.5e1e2", 2, 1},
        // every other byte counts, a sign, letters and UTF-8 bytes included
        Case{"+5", 2, 0}, Case{"--5", 2, 0}, Case{"abc", 3, 0}, Case{"NaN", 3, 0}, Case{"-Infinity", 8, 0},
        Case{"1_000", 5, 0}, Case{"1.2.3", 4, 3}, Case{"\xc3\xa9", 2, 0}, Case{"0\xc3\xa9.5", 3, 1}));

}  // namespace
