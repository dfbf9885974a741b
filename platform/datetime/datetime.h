// Civil dates, times of day and UTC date-times: the plain values the engine carries.
// Parsing and formatting live beside them; nothing here knows about Python.
#pragma once
#include <cstdint>

namespace tevrin {

// A proleptic Gregorian calendar date.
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
  uint8_t second = 0;    // 0..59
  uint32_t nanosecond = 0;  // 0..999'999'999
  friend bool operator==(const Time&, const Time&) = default;
};

// A date and a time of day in UTC; no offset is kept.
struct DateTime {
  Date date;
  Time time;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

}  // namespace tevrin
