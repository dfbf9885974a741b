// Date and time parsing by format, the relaxed RFC 3339 reader, the UTC shift and the output
// forms. Everything works on caller memory: no allocation except in the *_to_string helpers.
#include "platform/datetime/datetime.h"

#include <charconv>

namespace tevrin {

// ---- calendar arithmetic -------------------------------------------------------------------

uint8_t days_in_month(int64_t year, unsigned month) {
  // month must be 1 to 12, as it indexes the table unchecked. read_ranged ensures this for parsed
  // text.
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// Both conversions count in 400-year eras of 146097 days, with years starting on 1 March so
// that the leap day falls at the end of the counted year.
int64_t days_from_civil(const Date& date) {
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080. 4 * 146097 + 135080 is
  // 719468, so the result is day 0.
  const unsigned m = date.month;
  const int64_t y = int64_t{date.year} - (m <= 2 ? 1 : 0);
  // Integer division truncates towards zero, so negative years are moved down first to get a
  // floor. Year -1 gives era -1 and yoe 399, not era 0 with a negative remainder.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);                  // 0..399
  // (153 * k + 2) / 5 is the number of days before the k-th month counted from March: 0 for March,
  // 31 for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;  // 0..365
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;              // 0..146096
  return era * 146097 + int64_t{doe} - 719468;
}

namespace {

// Keeps the year in 64 bits so that shift_to_utc can check its range before narrowing it.
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil: the same epoch shift and the same floored split into eras, then
// year, month and day within the era.
CivilDate civil_from_days_wide(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula of days_from_civil. A doy of 306 gives mp 10, which is January, and
  // day 306 - 306 + 1 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {int64_t{yoe} + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

// Narrows the year without a check, so days must lie where the year fits an int32_t.
Date civil_from_days(int64_t days) {
  const CivilDate c = civil_from_days_wide(days);
  return Date{static_cast<int32_t>(c.year), static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day)};
}

// A positive offset means local time is ahead of UTC, so it is subtracted. 00:30 at +01:00 gives
// -1800 seconds, which becomes 84600 on the day before, that is 23:30.
DateTimeResult<DateTime> shift_to_utc(const DateTime& local, int32_t offset_seconds) {
  const Time& t = local.time;
  const bool leap = t.second == 60;
  // A leap second is shifted as second 59 and put back afterwards.
  const int64_t secs = int64_t{t.hour} * 3600 + int64_t{t.minute} * 60 + (leap ? 59 : t.second) - offset_seconds;
  int64_t days = days_from_civil(local.date);
  int64_t day_secs = secs % 86400;
  days += secs / 86400;
  // The remainder takes the sign of the dividend, so a negative one is moved into 0 to 86399 by
  // borrowing a day.
  if (day_secs < 0) {
    day_secs += 86400;
    days -= 1;
  }
  const CivilDate c = civil_from_days_wide(days);
  DateTimeResult<DateTime> r;
  // The shift can cross a year boundary, so a valid local time near either limit may have no UTC
  // value in range.
  if (c.year < kMinYear || c.year > kMaxYear) {
    r.error = DateTimeError::OutOfRange;
    return r;
  }
  r.value.date = Date{static_cast<int32_t>(c.year), static_cast<uint8_t>(c.month), static_cast<uint8_t>(c.day)};
  r.value.time.hour = static_cast<uint8_t>(day_secs / 3600);
  r.value.time.minute = static_cast<uint8_t>(day_secs / 60 % 60);
  // Offsets from read_rfc3339 are whole minutes, so second 59 is still 59 after the shift and
  // adding 1 restores 60.
  r.value.time.second = static_cast<uint8_t>(day_secs % 60 + (leap ? 1 : 0));
  r.value.time.nanosecond = t.nanosecond;
  return r;
}

// ---- errors --------------------------------------------------------------------------------

std::string_view error_text(DateTimeError error) {
  switch (error) {
    case DateTimeError::None: return "";
    case DateTimeError::OutOfRange: return "input is out of range";
    case DateTimeError::Impossible: return "no possible date and time matching input";
    case DateTimeError::NotEnough: return "input is not enough for unique date and time";
    case DateTimeError::Invalid: return "input contains invalid characters";
    case DateTimeError::TooShort: return "premature end of input";
    case DateTimeError::TooLong: return "trailing input";
    case DateTimeError::BadFormat: return "bad or unsupported format string";
  }
  // Reached only for a value that is no enumerator. With no default in the switch, a compiler can
  // warn when a new one is left out.
  return "";
}

// ---- parsing -------------------------------------------------------------------------------

namespace {

using E = DateTimeError;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The range from tab to carriage return also covers line feed, vertical tab and form feed. Only
// ASCII white space counts.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Each value is both an index into Fields::value and a bit position in Fields::have.
enum Field : unsigned { kYear, kMonth, kDay, kHour, kMinute, kSecond, kNano, kFieldCount };

// The fields a text has given so far; a field given twice must agree.
struct Fields {
  int64_t value[kFieldCount] = {};
  unsigned have = 0;

  bool has(Field f) const { return (have >> f) & 1u; }
  // Reading "05 06" with "%d %d" fails as Impossible, while "05 05" is accepted.
  E set(Field f, int64_t v) {
    if (has(f) && value[f] != v) return E::Impossible;
    value[f] = v;
    have |= 1u << f;
    return E::None;
  }
};

// A read position over the caller's text. end is exclusive and there is no terminator to rely on,
// so each read checks the end first.
struct Cursor {
  const char* p;
  const char* end;

  bool at_end() const { return p == end; }
  void skip_space() {
    while (p != end && is_space(*p)) ++p;
  }
  // Running out of text and finding the wrong character are told apart, because they give
  // different messages.
  E expect(char c) {
    if (p == end) return E::TooShort;
    if (*p != c) return E::Invalid;
    ++p;
    return E::None;
  }
  // 1..max_digits digits into *out.
  E digits(int max_digits, int64_t* out) {
    if (p == end) return E::TooShort;
    if (!is_digit(*p)) return E::Invalid;
    int64_t v = 0;
    // Stops at max_digits even when more digits follow, which lets adjoining fields work:
    // "20240115" with "%Y%m%d" splits into 2024, 01 and 15.
    for (int n = 0; n < max_digits && p != end && is_digit(*p); ++n, ++p) v = v * 10 + (*p - '0');
    *out = v;
    return E::None;
  }
};

// Returns the error from the enclosing function. The do/while makes it a single statement, usable
// where one is expected.
#define TEVRIN_TRY(expr)              \
  do {                                \
    const E tevrin_e_ = (expr);       \
    if (tevrin_e_ != E::None) return tevrin_e_; \
  } while (0)

// Without a sign at most four digits are taken, so a longer year needs '+' or '-' in front.
E read_year(Cursor& c, Fields& f) {
  c.skip_space();
  if (c.at_end()) return E::TooShort;
  int64_t v = 0;
  if (*c.p == '+' || *c.p == '-') {
    const bool negative = *c.p == '-';
    ++c.p;
    if (c.at_end()) return E::TooShort;
    if (!is_digit(*c.p)) return E::Invalid;
    // Any number of digits; saturate well past the range so the range check still fails.
    for (; !c.at_end() && is_digit(*c.p); ++c.p) {
      // v is at most 9,999,999,999,999 after the last step, far from overflowing. Later digits are
      // still consumed so that they are not taken for the next field.
      if (v < 1'000'000'000'000) v = v * 10 + (*c.p - '0');
    }
    if (negative) v = -v;
  } else {
    TEVRIN_TRY(c.digits(4, &v));
  }
  if (v < kMinYear || v > kMaxYear) return E::OutOfRange;
  return f.set(kYear, v);
}

// One digit is enough, so "2024-1-5" is read as well. The bounds are those of the field alone;
// whether the day exists in its month is left to make_date.
E read_ranged(Cursor& c, Fields& f, Field field, int64_t lo, int64_t hi) {
  c.skip_space();
  int64_t v = 0;
  TEVRIN_TRY(c.digits(2, &v));
  if (v < lo || v > hi) return E::OutOfRange;
  return f.set(field, v);
}

// "%.f": nothing, or '.' and one or more digits.
E read_fraction(Cursor& c, Fields& f) {
  // A missing fraction is no error and leaves kNano unset, which make_time turns into 0.
  if (c.at_end() || *c.p != '.') return E::None;
  ++c.p;
  if (c.at_end()) return E::TooShort;
  if (!is_digit(*c.p)) return E::Invalid;
  int64_t nanos = 0;
  int n = 0;
  for (; !c.at_end() && is_digit(*c.p); ++c.p) {
    // Digits after the ninth are consumed but dropped, so the value is truncated, not rounded.
    if (n < 9) {
      nanos = nanos * 10 + (*c.p - '0');
      ++n;
    }
  }
  // Scales a short fraction up to nanoseconds: ".5" becomes 500000000.
  for (; n < 9; ++n) nanos *= 10;
  return f.set(kNano, nanos);
}

// Literal characters must match exactly, spaces included, while the numeric specifiers skip white
// space before their digits. A bad specifier is noticed only when the text has matched up to it.
E read_with_format(std::string_view text, std::string_view format, Fields& f) {
  Cursor c{text.data(), text.data() + text.size()};
  size_t i = 0;
  while (i < format.size()) {
    const char ch = format[i];
    if (ch != '%') {
      TEVRIN_TRY(c.expect(ch));
      ++i;
      continue;
    }
    // A single '%' at the end of the format has no specifier to go with it.
    if (i + 1 >= format.size()) return E::BadFormat;
    const char spec = format[i + 1];
    i += 2;
    switch (spec) {
      case 'Y': TEVRIN_TRY(read_year(c, f)); break;
      case 'm': TEVRIN_TRY(read_ranged(c, f, kMonth, 1, 12)); break;
      case 'd': TEVRIN_TRY(read_ranged(c, f, kDay, 1, 31)); break;
      case 'H': TEVRIN_TRY(read_ranged(c, f, kHour, 0, 23)); break;
      case 'M': TEVRIN_TRY(read_ranged(c, f, kMinute, 0, 59)); break;
      // 60 is allowed for a leap second, in whatever minute it appears.
      case 'S': TEVRIN_TRY(read_ranged(c, f, kSecond, 0, 60)); break;
      case '%': TEVRIN_TRY(c.expect('%')); break;
      case '.':
        // i already stands after the '.', so this tests the third character of "%.f".
        if (i >= format.size() || format[i] != 'f') return E::BadFormat;
        ++i;
        TEVRIN_TRY(read_fraction(c, f));
        break;
      default: return E::BadFormat;
    }
  }
  return c.at_end() ? E::None : E::TooLong;
}

E make_date(const Fields& f, Date* out) {
  if (!f.has(kYear) || !f.has(kMonth) || !f.has(kDay)) return E::NotEnough;
  const auto month = static_cast<unsigned>(f.value[kMonth]);
  // Needs year and month together, so it waits until the whole text is read: 2023-02-29 fails
  // here, 2024-02-29 passes.
  if (f.value[kDay] > days_in_month(f.value[kYear], month)) return E::OutOfRange;
  *out = Date{static_cast<int32_t>(f.value[kYear]), static_cast<uint8_t>(month), static_cast<uint8_t>(f.value[kDay])};
  return E::None;
}

E make_time(const Fields& f, Time* out) {
  // Hour and minute are required, seconds are not: "09:30" with "%H:%M" gives 09:30:00.
  if (!f.has(kHour) || !f.has(kMinute)) return E::NotEnough;
  *out = Time{static_cast<uint8_t>(f.value[kHour]), static_cast<uint8_t>(f.value[kMinute]),
              static_cast<uint8_t>(f.has(kSecond) ? f.value[kSecond] : 0),
              static_cast<uint32_t>(f.has(kNano) ? f.value[kNano] : 0)};
  return E::None;
}

// Collects into local fields and writes to out only after the whole text is accepted, so a failure
// leaves out as it was.
E read_rfc3339(std::string_view text, OffsetDateTime* out) {
  Cursor c{text.data(), text.data() + text.size()};
  Fields f;
  TEVRIN_TRY(read_year(c, f));
  TEVRIN_TRY(c.expect('-'));
  TEVRIN_TRY(read_ranged(c, f, kMonth, 1, 12));
  TEVRIN_TRY(c.expect('-'));
  TEVRIN_TRY(read_ranged(c, f, kDay, 1, 31));

  // The separator: 'T' or 't' (white space around it allowed), or white space alone.
  const char* before = c.p;
  c.skip_space();
  if (!c.at_end() && (*c.p == 'T' || *c.p == 't')) {
    ++c.p;
  } else if (c.p == before) {
    // Nothing separates the date from what follows. As the day takes at most two digits, a third
    // one ends up here as Invalid.
    return c.at_end() ? E::TooShort : E::Invalid;
  }

  TEVRIN_TRY(read_ranged(c, f, kHour, 0, 23));
  TEVRIN_TRY(c.expect(':'));
  TEVRIN_TRY(read_ranged(c, f, kMinute, 0, 59));
  TEVRIN_TRY(c.expect(':'));
  TEVRIN_TRY(read_ranged(c, f, kSecond, 0, 60));
  TEVRIN_TRY(read_fraction(c, f));

  // White space may precede the offset, but the offset itself is required.
  c.skip_space();
  if (c.at_end()) return E::TooShort;
  int32_t offset = 0;
  // Compared as unsigned, since 0xE2 would be negative where char is signed and never match.
  const auto b = static_cast<unsigned char>(*c.p);
  if (b == 'Z' || b == 'z') {
    ++c.p;
  } else if (b == 'U' || b == 'u') {
    ++c.p;
    for (const char want : {'t', 'c'}) {
      if (c.at_end()) return E::TooShort;
      // Setting bit 0x20 folds ASCII upper case to lower, so "UTC", "utc" and mixed forms are
      // taken.
      if ((*c.p | 0x20) != want) return E::Invalid;
      ++c.p;
    }
  } else if (b == '+' || b == '-' || b == 0xE2) {
    bool negative = b == '-';
    if (b == 0xE2) {  // U+2212 MINUS SIGN is E2 88 92
      for (const unsigned char want : {0xE2, 0x88, 0x92}) {
        if (c.at_end()) return E::TooShort;
        if (static_cast<unsigned char>(*c.p) != want) return E::Invalid;
        ++c.p;
      }
      negative = true;
    } else {
      ++c.p;
    }
    int64_t hh = 0;
    int64_t mm = 0;
    // Demands exactly two digits, unlike Cursor::digits, so "+5:30" is Invalid.
    auto two_digits = [&c](int64_t* v) {
      for (int n = 0; n < 2; ++n) {
        if (c.at_end()) return E::TooShort;
        if (!is_digit(*c.p)) return E::Invalid;
        *v = *v * 10 + (*c.p++ - '0');
      }
      return E::None;
    };
    TEVRIN_TRY(two_digits(&hh));
    if (!c.at_end() && *c.p == ':') {
      ++c.p;
    } else {
      // The colon is optional: "+05:30", "+0530" and "+05 30" mean the same.
      c.skip_space();
    }
    TEVRIN_TRY(two_digits(&mm));
    // Keeps the offset below a full day: 23:59 is 86340 seconds and passes, 24:00 is 86400 and
    // fails.
    if (mm > 59 || hh * 3600 + mm * 60 > 86399) return E::OutOfRange;
    offset = static_cast<int32_t>(hh * 3600 + mm * 60);
    // "-05:30" gives -19800.
    if (negative) offset = -offset;
  } else {
    return E::Invalid;
  }
  c.skip_space();
  if (!c.at_end()) return E::TooLong;

  TEVRIN_TRY(make_date(f, &out->local.date));
  TEVRIN_TRY(make_time(f, &out->local.time));
  out->offset_seconds = offset;
  return E::None;
}

#undef TEVRIN_TRY

}  // namespace

// Time fields in the format are still read and range-checked, then ignored, because make_date
// looks only at year, month and day.
DateTimeResult<Date> parse_date(std::string_view text, std::string_view format) {
  DateTimeResult<Date> r;
  Fields f;
  r.error = read_with_format(text, format, f);
  if (r.ok()) r.error = make_date(f, &r.value);
  return r;
}

DateTimeResult<Time> parse_time(std::string_view text, std::string_view format) {
  DateTimeResult<Time> r;
  Fields f;
  r.error = read_with_format(text, format, f);
  if (r.ok()) r.error = make_time(f, &r.value);
  return r;
}

DateTimeResult<DateTime> parse_datetime(std::string_view text, std::string_view format) {
  DateTimeResult<DateTime> r;
  Fields f;
  r.error = read_with_format(text, format, f);
  if (r.ok()) r.error = make_date(f, &r.value.date);
  if (r.ok()) r.error = make_time(f, &r.value.time);
  return r;
}

DateTimeResult<OffsetDateTime> parse_rfc3339(std::string_view text) {
  DateTimeResult<OffsetDateTime> r;
  r.error = read_rfc3339(text, &r.value);
  return r;
}

DateTimeResult<DateTime> parse_rfc3339_utc(std::string_view text) {
  OffsetDateTime odt;
  const E e = read_rfc3339(text, &odt);
  if (e != E::None) return DateTimeResult<DateTime>{DateTime{}, e};
  // Text that parses can still fail here with OutOfRange, when the shift leaves the supported
  // years.
  return shift_to_utc(odt.local, odt.offset_seconds);
}

// ---- formatting ----------------------------------------------------------------------------

namespace {

// v must be below 100, otherwise the first character is no digit.
inline char* put2(char* o, unsigned v) {
  o[0] = static_cast<char>('0' + v / 10);
  o[1] = static_cast<char>('0' + v % 10);
  return o + 2;
}

// Fills from the right, which pads with zeros: 7 with width 3 gives "007". Digits beyond the width
// would be lost.
inline char* put_digits(char* o, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    o[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return o + width;
}

// Years 0 to 9999 have no sign; others get one, so that read_year can take them back. 12024 is
// written "+12024" and -5 is written "-0005".
char* put_date(char* o, const Date& d) {
  const int64_t y = d.year;
  if (y >= 0 && y <= 9999) {
    o = put_digits(o, static_cast<uint32_t>(y), 4);
  } else {
    *o++ = y < 0 ? '-' : '+';
    // y was widened to 64 bits, so negating even the lowest int32_t cannot overflow.
    const uint64_t a = static_cast<uint64_t>(y < 0 ? -y : y);
    if (a < 10000) {
      o = put_digits(o, static_cast<uint32_t>(a), 4);
    } else {
      // Ten characters hold the magnitude of any int32_t year, so to_chars does not run out of
      // room.
      o = std::to_chars(o, o + 10, a).ptr;
    }
  }
  *o++ = '-';
  o = put2(o, d.month);
  *o++ = '-';
  return put2(o, d.day);
}

char* put_time(char* o, const Time& t) {
  o = put2(o, t.hour);
  *o++ = ':';
  o = put2(o, t.minute);
  *o++ = ':';
  o = put2(o, t.second);
  const uint32_t ns = t.nanosecond;
  if (ns == 0) return o;
  *o++ = '.';
  // Picks the shortest of 3, 6 or 9 digits that loses nothing: 500000000 gives ".500", 1500000
  // gives ".001500" and 1500 gives ".000001500".
  if (ns % 1'000'000 == 0) return put_digits(o, ns / 1'000'000, 3);
  if (ns % 1'000 == 0) return put_digits(o, ns / 1'000, 6);
  return put_digits(o, ns, 9);
}

}  // namespace

// Returns the length and writes no terminator, as do the two functions below. out must have room
// for the longest form.
size_t format_date(const Date& date, char* out) { return static_cast<size_t>(put_date(out, date) - out); }

size_t format_time(const Time& time, char* out) { return static_cast<size_t>(put_time(out, time) - out); }

// Takes dt as being in UTC already and adds a fixed "+00:00"; a local time has to go through
// shift_to_utc first.
size_t format_rfc3339_utc(const DateTime& dt, char* out) {
  char* o = put_date(out, dt.date);
  *o++ = 'T';
  o = put_time(o, dt.time);
  for (const char ch : {'+', '0', '0', ':', '0', '0'}) *o++ = ch;
  return static_cast<size_t>(o - out);
}

std::string date_to_string(const Date& date) {
  char buf[kDateTextMax];
  // format_date runs while the arguments are evaluated, so buf is filled before the string copies
  // from it.
  return std::string(buf, format_date(date, buf));
}

std::string time_to_string(const Time& time) {
  char buf[kTimeTextMax];
  return std::string(buf, format_time(time, buf));
}

std::string rfc3339_to_string(const DateTime& dt) {
  char buf[kRfc3339TextMax];
  return std::string(buf, format_rfc3339_utc(dt, buf));
}

}  // namespace tevrin
