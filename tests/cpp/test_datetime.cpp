// Date and time facility: format parsing and its seven error kinds, the relaxed RFC 3339
// reader, the UTC shift across the calendar's edges, and the three output forms.
#include <gtest/gtest.h>

#include <string>

#include "platform/datetime/datetime.h"

namespace tevrin {
namespace {

using E = DateTimeError;

// Narrows month and day to uint8_t without a range check, so an argument above 255 would wrap. The
// year is signed because the tables below use year 0 and negative years.
Date D(int32_t y, unsigned m, unsigned d) { return Date{y, static_cast<uint8_t>(m), static_cast<uint8_t>(d)}; }
// Leaving out ns means a whole second. Second 60 can be built as well, which the leap second rows
// rely on.
Time T(unsigned h, unsigned m, unsigned s, uint32_t ns = 0) {
  return Time{static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s), ns};
}

// Compares complete texts, so a change of wording or case in error_text fails here. E::None stands
// for success and has no row.
TEST(DateTimeErrors, TextsAreFixed) {
  const std::pair<E, std::string_view> cases[] = {
      {E::OutOfRange, "input is out of range"},
      {E::Impossible, "no possible date and time matching input"},
      {E::NotEnough, "input is not enough for unique date and time"},
      {E::Invalid, "input contains invalid characters"},
      {E::TooShort, "premature end of input"},
      {E::TooLong, "trailing input"},
      {E::BadFormat, "bad or unsupported format string"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(error_text(e), text);
}

// Rows pair a text with a format and the one error expected. "12345-01-01" is Invalid because the
// unsigned year takes four digits and the 5 then meets the literal '-'. "%Y-%m" reads all of
// "2024-01" but leaves the day unknown, hence NotEnough, while the same text under kDateFormat
// runs out and gives TooShort. A field given twice must agree: 2024 with 2025 is Impossible.
TEST(ParseDate, FormatRules) {
  // expected counts only in rows whose error is E::None; failing rows leave it as {}.
  struct Case {
    std::string_view text;
    std::string_view format;
    E error;
    Date expected;
  };
  const Case cases[] = {
      {"2024-01-15", kDateFormat, E::None, D(2024, 1, 15)},
      {"2024-1-5", kDateFormat, E::None, D(2024, 1, 5)},
      {" 2024- 01-\t15", kDateFormat, E::None, D(2024, 1, 15)},  // white space before numbers
      {"5-01-01", kDateFormat, E::None, D(5, 1, 1)},
      {"+12345-06-07", kDateFormat, E::None, D(12345, 6, 7)},
      {"-0044-03-15", kDateFormat, E::None, D(-44, 3, 15)},
      {"2024-02-29", kDateFormat, E::None, D(2024, 2, 29)},
      {"2000-02-29", kDateFormat, E::None, D(2000, 2, 29)},
      {"2023-02-29", kDateFormat, E::OutOfRange, {}},
      {"1900-02-29", kDateFormat, E::OutOfRange, {}},
      {"2024-04-31", kDateFormat, E::OutOfRange, {}},
      {"2024-13-01", kDateFormat, E::OutOfRange, {}},
      {"2024-00-01", kDateFormat, E::OutOfRange, {}},
      {"2024-01-32", kDateFormat, E::OutOfRange, {}},
      {"+1000000-01-01", kDateFormat, E::OutOfRange, {}},
      {"+99999999999999999999999-01-01", kDateFormat, E::OutOfRange, {}},
      {"12345-01-01", kDateFormat, E::Invalid, {}},  // unsigned years have at most four digits
      {"2024 -01-15", kDateFormat, E::Invalid, {}},  // no white space before a literal
      {"2024/01/15", kDateFormat, E::Invalid, {}},
      {"+-2024-01-15", kDateFormat, E::Invalid, {}},
      {"2024-01-15T10:30:00", kDateFormat, E::TooLong, {}},
      {"2024-01-15 ", kDateFormat, E::TooLong, {}},
      {"2024-01", kDateFormat, E::TooShort, {}},
      {"2024-01-", kDateFormat, E::TooShort, {}},
      {"", kDateFormat, E::TooShort, {}},
      {"+", kDateFormat, E::TooShort, {}},
      {"2024-01", "%Y-%m", E::NotEnough, {}},
      {"2024 2024-01-02", "%Y %Y-%m-%d", E::None, D(2024, 1, 2)},
      {"2024 2025-01-02", "%Y %Y-%m-%d", E::Impossible, {}},
      {"2024-01-15", "%Y-%m-%q", E::BadFormat, {}},
      {"2024-01-15", "%Y-%m-%d%", E::BadFormat, {}},
      {"15%01%2024", "%d%%%m%%%Y", E::None, D(2024, 1, 15)},
  };
  for (const Case& c : cases) {
    // Text and format both go into the trace, since the same text appears under several formats
    // and would not identify the row alone.
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.format));
    const auto r = parse_date(c.text, c.format);
    EXPECT_EQ(r.error, c.error) << error_text(r.error);
    // The value is compared only where success is expected, so the test lays down nothing about
    // what a failed parse leaves in it.
    if (c.error == E::None) {
      EXPECT_EQ(r.value, c.expected);
    }
  }
}

// A fraction is scaled to nanoseconds, so ".5" becomes 500'000'000. Digits after the ninth are cut
// off, not rounded: .1234567899999 stays 123'456'789. Second 60 passes and 61 is OutOfRange.
// Seconds may be absent from the format and then read as 0, but an hour alone is NotEnough.
TEST(ParseTime, FractionAndLimits) {
  struct Case {
    std::string_view text;
    std::string_view format;
    E error;
    Time expected;
  };
  const Case cases[] = {
      {"10:30:00", kTimeFormat, E::None, T(10, 30, 0)},
      {"10:30:00.5", kTimeFormat, E::None, T(10, 30, 0, 500'000'000)},
      {"10:30:00.250000", kTimeFormat, E::None, T(10, 30, 0, 250'000'000)},
      {"10:30:00.000000001", kTimeFormat, E::None, T(10, 30, 0, 1)},
      {"10:30:00.1234567899999", kTimeFormat, E::None, T(10, 30, 0, 123'456'789)},  // digits past nine ignored
      {"1:2:3", kTimeFormat, E::None, T(1, 2, 3)},
      {"23:59:60", kTimeFormat, E::None, T(23, 59, 60)},  // leap second
      {"10:30", "%H:%M", E::None, T(10, 30, 0)},
      {"24:00:00", kTimeFormat, E::OutOfRange, {}},
      {"10:60:00", kTimeFormat, E::OutOfRange, {}},
      {"10:30:61", kTimeFormat, E::OutOfRange, {}},
      {"10:30:00.", kTimeFormat, E::TooShort, {}},
      {"10:30:00.x", kTimeFormat, E::Invalid, {}},
      {"10:30:00+01:00", kTimeFormat, E::TooLong, {}},
      {"10:30:00.250000", kTimeFormatWhole, E::TooLong, {}},
      {"10:30:", kTimeFormat, E::TooShort, {}},
      {"10", "%H", E::NotEnough, {}},
      {"10:30:00", "%H:%M:%S%.g", E::BadFormat, {}},
  };
  // As with dates, the error is checked in all rows and the value only in those that should
  // succeed.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.format));
    const auto r = parse_time(c.text, c.format);
    EXPECT_EQ(r.error, c.error) << error_text(r.error);
    if (c.error == E::None) {
      EXPECT_EQ(r.value, c.expected);
    }
  }
}

TEST(ParseDateTime, NaiveFormats) {
  auto r = parse_datetime("2024-01-15T10:30:00.123456", kNaiveDateTimeFormat);
  // Stops the test on a failed parse, so that the comparison below never looks at the value of an
  // error result.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, (DateTime{D(2024, 1, 15), T(10, 30, 0, 123'456'000)}));
  // A date where a date-time is wanted runs out of input; an aware one has input left over.
  EXPECT_EQ(parse_datetime("2024-01-15", kNaiveDateTimeFormatWhole).error, E::TooShort);
  // This format ends at the seconds, so "+05:30:15" stays unread and the result is TooLong, not a
  // complaint about the offset.
  EXPECT_EQ(parse_datetime("2024-01-15T10:30:00+05:30:15", kNaiveDateTimeFormatWhole).error, E::TooLong);
  // The text has the right shape; it is the day that does not exist in February, which gives
  // OutOfRange and not Invalid.
  EXPECT_EQ(parse_datetime("2024-02-30T10:30:00", kNaiveDateTimeFormat).error, E::OutOfRange);
  // Here text and format match to the end, but no time of day was read. That is NotEnough, in
  // contrast to TooShort, where the format still wants input.
  EXPECT_EQ(parse_datetime("2024-01-15", kDateFormat).error, E::NotEnough);
}

// The UTC value is the local time minus the offset: 10:30 at +05:30 is 05:00, and 10:30 at +23:59
// falls to 10:31 the day before. The bytes E2 88 92 are the Unicode minus sign and count as '-',
// giving 16:00; the neighbour ending in 93 is Invalid. Seconds and an offset are both required,
// and the offset hour needs two digits.
TEST(ParseRfc3339, RelaxedForms) {
  struct Case {
    std::string_view text;
    E error;
    DateTime utc;
  };
  // 10:30 local time at +05:30, expressed in UTC; the rows that vary only the spelling of that
  // offset share it.
  const DateTime five{D(2024, 1, 15), T(5, 0, 0)};
  // Serves as the UTC result for the zero offsets and, further down, as the unshifted local time.
  const DateTime ten30{D(2024, 1, 15), T(10, 30, 0)};
  const Case cases[] = {
      {"2024-01-15T10:30:00.123456+05:30", E::None, {D(2024, 1, 15), T(5, 0, 0, 123'456'000)}},
      {"2024-01-15T10:30:00+05:30", E::None, five},
      {"2024-01-15t10:30:00+0530", E::None, five},
      {"2024-01-15 10:30:00+05 30", E::None, five},
      {"2024-01-15T10:30:00 +05:30 ", E::None, five},
      {"2024-01-15 T 10:30:00+05:30", E::None, five},
      {"2024-01-15\t10:30:00\xE2\x88\x92" "05:30", E::None, {D(2024, 1, 15), T(16, 0, 0)}},
      {"2024-01-15T10:30:00Z", E::None, ten30},
      {"2024-01-15T10:30:00z", E::None, ten30},
      {"2024-01-15T10:30:00 UTC", E::None, ten30},
      {"2024-01-15T10:30:00uTc", E::None, ten30},
      {"2024-01-15T10:30:00-00:00", E::None, ten30},
      {"2024-01-15T10:30:00+23:59", E::None, {D(2024, 1, 14), T(10, 31, 0)}},
      {"2024-01-15T10:30:00+24:00", E::OutOfRange, {}},
      {"2024-01-15T10:30:00+05:60", E::OutOfRange, {}},
      {"2024-02-30T10:30:00Z", E::OutOfRange, {}},
      {"2024-01-15T10:30:00+05:30:15", E::TooLong, {}},
      {"2024-01-15T10:30:00Zx", E::TooLong, {}},
      {"2024-01-15T10:30:00", E::TooShort, {}},
      {"2024-01-15T10:30:00+05", E::TooShort, {}},
      {"2024-01-15T10:30:00 UT", E::TooShort, {}},
      {"2024-01-15", E::TooShort, {}},
      {"2024-01-15T10:30:00+5:30", E::Invalid, {}},
      {"2024-01-15T10:30:00 GMT", E::Invalid, {}},
      {"2024-01-15T10:30:00\xE2\x88\x93" "05:30", E::Invalid, {}},
      {"2024-01-15X10:30:00Z", E::Invalid, {}},
      {"2024-01-15T10:30Z", E::Invalid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto r = parse_rfc3339_utc(c.text);
    EXPECT_EQ(r.error, c.error) << error_text(r.error);
    if (c.error == E::None) {
      EXPECT_EQ(r.value, c.utc);
    }
  }
  // The offset-keeping form reports what was written.
  const auto odt = parse_rfc3339("2024-01-15T10:30:00-01:30");
  ASSERT_TRUE(odt.ok());
  // The local time is not shifted here, unlike in parse_rfc3339_utc, which would give 12:00 for
  // this text.
  EXPECT_EQ(odt.value.local, ten30);
  // The sign covers the minutes too: -(1 * 3600 + 30 * 60) = -5400.
  EXPECT_EQ(odt.value.offset_seconds, -5400);
}

// Checks the shift through the formatted text, so year forms outside 0 to 9999 are covered too. A
// carry can cross a day, month or year: 23:00 on 31 December at -23:59 is 22:59 on 1 January.
// February's length decides where 00:30 on 1 March at +01:00 lands: the 29th in 2024 and 2000, the
// 28th in 2023 and 1900.
TEST(UtcShift, CalendarEdges) {
  struct Case {
    std::string_view text;
    std::string_view utc_text;
  };
  const Case cases[] = {
      // Before year 1: kept as astronomical year 0 rather than refused.
      {"0001-01-01T00:00:00+01:00", "0000-12-31T23:00:00+00:00"},
      {"0001-01-01T00:00:00-01:00", "0001-01-01T01:00:00+00:00"},
      {"9999-12-31T23:30:00-01:00", "+10000-01-01T00:30:00+00:00"},
      {"9999-12-31T23:59:59.999999+00:00", "9999-12-31T23:59:59.999999+00:00"},
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00+00:00"},
      {"2023-03-01T00:30:00+01:00", "2023-02-28T23:30:00+00:00"},
      {"1900-03-01T00:30:00+01:00", "1900-02-28T23:30:00+00:00"},
      {"2000-03-01T00:30:00+01:00", "2000-02-29T23:30:00+00:00"},
      {"2024-02-28T23:30:00-01:00", "2024-02-29T00:30:00+00:00"},
      {"2023-12-31T23:00:00-23:59", "2024-01-01T22:59:00+00:00"},
      {"2016-12-31T23:59:60+01:00", "2016-12-31T22:59:60+00:00"},  // the leap second stays second 60
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto r = parse_rfc3339_utc(c.text);
    ASSERT_TRUE(r.ok()) << error_text(r.error);
    EXPECT_EQ(rfc3339_to_string(r.value), c.utc_text);
  }
  // Adding five hours gives 04:00 on 1 January of year 1000000, one past the largest year the
  // reader takes, so the range has to be checked after the shift as well.
  EXPECT_EQ(parse_rfc3339_utc("+999999-12-31T23:00:00-05:00").error, E::OutOfRange);
  // The mirror case: 00:30 minus one hour falls into year -1000000.
  EXPECT_EQ(parse_rfc3339_utc("-999999-01-01T00:30:00+01:00").error, E::OutOfRange);
  // One hour later the shift stays on the same day and succeeds, which shows that the failure
  // above comes from the shift and not from the year as written.
  EXPECT_TRUE(parse_rfc3339_utc("-999999-01-01T01:30:00+01:00").ok());
}

TEST(Calendar, DayNumbersRoundTripAcrossRange) {
  // The fixed values in this block pin the absolute position of the count; the loop further down
  // proves only that neighbouring days differ by one.
  EXPECT_EQ(days_from_civil(D(1970, 1, 1)), 0);
  // 1970 to 2000 is 30 * 365 + 7 leap days = 10957, and January and February of the leap year 2000
  // add 60.
  EXPECT_EQ(days_from_civil(D(2000, 3, 1)), 11017);
  EXPECT_EQ(days_from_civil(D(1, 1, 1)), -719162);  // Python's date.min
  EXPECT_EQ(days_from_civil(D(9999, 12, 31)) - days_from_civil(D(1, 1, 1)), 3652058);
  // Year 0 lies directly between -1 and 1 with no gap, as this line and the next one check from
  // both sides.
  EXPECT_EQ(days_from_civil(D(0, 12, 31)) + 1, days_from_civil(D(1, 1, 1)));
  EXPECT_EQ(days_from_civil(D(-1, 12, 31)) + 1, days_from_civil(D(0, 1, 1)));
  EXPECT_EQ(days_from_civil(D(0, 3, 1)) - days_from_civil(D(0, 2, 28)), 2);  // year 0 is a leap year

  // Every day from year -400 to 10400 follows the previous one, and comes back unchanged.
  int64_t expected = days_from_civil(D(-400, 1, 1));
  // The range spans more than 27 full 400-year leap cycles and crosses year 0, where division of
  // negative years could go wrong.
  for (int32_t y = -400; y <= 10400; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      // This ties days_in_month to the other two functions: a month one day too short would leave
      // expected one behind at the start of the next month.
      for (unsigned d = 1; d <= days_in_month(y, m); ++d) {
        const Date date = D(y, m, d);
        const int64_t n = days_from_civil(date);
        // ASSERT ends the test at the first wrong day; otherwise one slip would repeat for the
        // millions of days after it.
        ASSERT_EQ(n, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(civil_from_days(n), date);
        ++expected;
      }
    }
  }
}

// Years 0 to 9999 are padded to four digits without a sign. Larger years get a '+', as the parser
// requires beyond four digits, and negative ones a '-' before at least four digits.
TEST(FormatDate, YearForms) {
  const std::pair<Date, std::string_view> cases[] = {
      {D(2024, 1, 5), "2024-01-05"},   {D(5, 12, 31), "0005-12-31"},   {D(0, 1, 1), "0000-01-01"},
      {D(9999, 12, 31), "9999-12-31"}, {D(10000, 1, 1), "+10000-01-01"}, {D(-1, 1, 1), "-0001-01-01"},
      {D(-12345, 6, 7), "-12345-06-07"}, {D(INT32_MIN, 1, 1), "-2147483648-01-01"},
  };
  for (const auto& [date, text] : cases) {
    EXPECT_EQ(date_to_string(date), text);
    // Callers size buffers by kDateTextMax, so the bound must hold for the widest row too:
    // INT32_MIN gives an eleven-character year and 17 characters in total.
    EXPECT_LE(text.size(), kDateTextMax);
  }
}

// The fraction is left out when zero and otherwise has three, six or nine digits, whichever is the
// first to lose nothing: 500'000'000 ns prints as .500, 100'000 ns as .000100 and 1 ns with all
// nine.
TEST(FormatTime, FractionDigitsAreTheFewestThatAreExact) {
  const std::pair<Time, std::string_view> cases[] = {
      {T(10, 30, 0), "10:30:00"},
      {T(10, 30, 0, 500'000'000), "10:30:00.500"},
      {T(10, 30, 0, 250'000'000), "10:30:00.250"},
      {T(10, 30, 0, 1'000'000), "10:30:00.001"},
      {T(10, 30, 0, 123'456'000), "10:30:00.123456"},
      {T(10, 30, 0, 100'000), "10:30:00.000100"},
      {T(10, 30, 0, 1), "10:30:00.000000001"},
      {T(10, 30, 0, 999'999'999), "10:30:00.999999999"},
      {T(0, 0, 0), "00:00:00"},
      {T(23, 59, 60, 5'000), "23:59:60.000005"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(time_to_string(time), text);
}

TEST(FormatRfc3339, NumericZeroOffsetNeverZ) {
  EXPECT_EQ(rfc3339_to_string({D(2024, 1, 15), T(0, 0, 0)}), "2024-01-15T00:00:00+00:00");
  EXPECT_EQ(rfc3339_to_string({D(2024, 1, 15), T(5, 0, 0, 123'456'000)}), "2024-01-15T05:00:00.123456+00:00");
  // Sized to the constant exactly, with no room for a terminator; the formatter reports the length
  // instead.
  char buf[kRfc3339TextMax];
  const DateTime widest{D(INT32_MIN, 12, 31), T(23, 59, 60, 123'456'789)};
  // Equality shows that the bound is tight: 17 characters of date, the 'T', 8 of time, 10 of
  // fraction and 6 of offset make 42. A wider output form must raise the constant first, or the
  // buffer above overflows.
  EXPECT_EQ(format_rfc3339_utc(widest, buf), kRfc3339TextMax);
}

// The values cover no fraction, three digits and nine digits, so each printed length that occurs
// here must read back to the same nanoseconds.
TEST(FormatAndParse, OutputReadsBack) {
  const DateTime values[] = {
      {D(1, 1, 1), T(0, 0, 0)},
      {D(2024, 2, 29), T(12, 34, 56, 789'000'000)},
      {D(9999, 12, 31), T(23, 59, 59, 999'999'999)},
      {D(1969, 7, 20), T(20, 17, 40, 1)},
  };
  for (const DateTime& v : values) {
    SCOPED_TRACE(rfc3339_to_string(v));
    const auto back = parse_rfc3339_utc(rfc3339_to_string(v));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value, v);
    // The halves also go through their own formatters and parsers, which use kDateFormat and
    // kTimeFormat instead of the RFC 3339 reader.
    EXPECT_EQ(parse_date(date_to_string(v.date), kDateFormat).value, v.date);
    EXPECT_EQ(parse_time(time_to_string(v.time), kTimeFormat).value, v.time);
  }
}

}  // namespace
}  // namespace tevrin
