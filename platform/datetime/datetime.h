// Civil dates, times of day and UTC date-times: the plain values the engine carries, with
// their text parsing (strftime-style formats and a relaxed RFC 3339 reader) and formatting.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevrin {

// A proleptic Gregorian calendar date (astronomical years: year 0 is 1 BC).
struct Date {
  int32_t year = 1;
  uint8_t month = 1;  // 1..12
  uint8_t day = 1;    // 1..31
  friend bool operator==(const Date&, const Date&) = default;
};

// A time of day with nanosecond precision and no zone.
struct Time {
  uint8_t hour = 0;      // 0..23
  uint8_t minute = 0;    // 0..59
  uint8_t second = 0;    // 0..59, or 60 for a leap second
  uint32_t nanosecond = 0;  // 0..999'999'999
  friend bool operator==(const Time&, const Time&) = default;
};

// A date and a time of day in UTC; no offset is kept.
struct DateTime {
  Date date;
  Time time;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A local date-time as written, with its offset east of UTC.
struct OffsetDateTime {
  DateTime local;
  int32_t offset_seconds = 0;
  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// ---- calendar arithmetic -------------------------------------------------------------------

// Years that parsing accepts and shifting may reach. Wide enough that a UTC shift of Python's
// years 1..9999 never falls outside (0001-01-01T00:00+01:00 is 0000-12-31T23:00Z).
inline constexpr int32_t kMinYear = -999'999;
inline constexpr int32_t kMaxYear = 999'999;

constexpr bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
uint8_t days_in_month(int64_t year, unsigned month);  // month 1..12
// Days since 1970-01-01 (negative before it), exact for every int32 year.
int64_t days_from_civil(const Date& date);
// The inverse of days_from_civil; the year is not range-checked (see shift_to_utc).
Date civil_from_days(int64_t days);

// ---- errors --------------------------------------------------------------------------------

enum class DateTimeError : uint8_t {
  None,
  OutOfRange,  // a field outside its range, a day past the month's end, a year beyond kMin/kMaxYear
  Impossible,  // the format sets one field twice with different values
  NotEnough,   // the format lacks fields the result needs
  Invalid,     // a character that does not fit the format
  TooShort,    // the text ended early
  TooLong,     // text left over after the format
  BadFormat,   // an unknown or incomplete % directive
};
std::string_view error_text(DateTimeError error);

template <class T>
struct DateTimeResult {
  T value{};
  DateTimeError error = DateTimeError::None;
  bool ok() const { return error == DateTimeError::None; }
};

// ---- parsing -------------------------------------------------------------------------------

// Formats: %Y year (1..4 digits, or a sign and any digits), %m month and %d day (1..2 digits),
// %H %M %S hour, minute, second 0..60 (1..2 digits), %.f nothing or '.' and digits (the first
// nine are nanoseconds, the rest ignored), %% a '%'. ASCII white space before a number is
// skipped; every other character must match exactly and the whole text must be used up.
inline constexpr std::string_view kDateFormat = "%Y-%m-%d";
inline constexpr std::string_view kTimeFormat = "%H:%M:%S%.f";
inline constexpr std::string_view kTimeFormatWhole = "%H:%M:%S";
inline constexpr std::string_view kNaiveDateTimeFormat = "%Y-%m-%dT%H:%M:%S%.f";
inline constexpr std::string_view kNaiveDateTimeFormatWhole = "%Y-%m-%dT%H:%M:%S";

DateTimeResult<Date> parse_date(std::string_view text, std::string_view format);
// Needs hour and minute; second and fraction default to 0.
DateTimeResult<Time> parse_time(std::string_view text, std::string_view format);
DateTimeResult<DateTime> parse_datetime(std::string_view text, std::string_view format);

// Relaxed RFC 3339: a "%Y-%m-%d" date, 'T', 't' or white space, a "%H:%M:%S%.f" time, then an
// offset: 'Z', 'z', "UTC" in any case, or '+', '-' or U+2212 with two-digit hours and minutes
// joined by ':', white space or nothing, at most 86399 seconds. White space may stand between
// the parts, before the offset and at the end.
DateTimeResult<OffsetDateTime> parse_rfc3339(std::string_view text);
// The same, shifted to UTC.
DateTimeResult<DateTime> parse_rfc3339_utc(std::string_view text);

// local - offset. A leap second stays second 60 of the shifted minute. Fails with OutOfRange
// when the result leaves kMinYear..kMaxYear.
DateTimeResult<DateTime> shift_to_utc(const DateTime& local, int32_t offset_seconds);

// ---- formatting ----------------------------------------------------------------------------

// Buffer sizes that always suffice (any int32 year).
inline constexpr size_t kDateTextMax = 17;      // -2147483648-12-31
inline constexpr size_t kTimeTextMax = 18;      // 23:59:60.123456789
inline constexpr size_t kRfc3339TextMax = 42;   // date 'T' time "+00:00"

// "%Y-%m-%d": four-digit years 0..9999, other years signed with at least four digits.
size_t format_date(const Date& date, char* out);
// "%H:%M:%S%.f": no fraction for whole seconds, else 3, 6 or 9 digits, the fewest that are exact.
size_t format_time(const Time& time, char* out);
// RFC 3339 in UTC: date 'T' time "+00:00" (never 'Z').
size_t format_rfc3339_utc(const DateTime& dt, char* out);

std::string date_to_string(const Date& date);
std::string time_to_string(const Time& time);
std::string rfc3339_to_string(const DateTime& dt);

}  // namespace tevrin
