// Python's isoformat() layout: "YYYY-MM-DD", "HH:MM:SS" with ".ffffff" only when the
// microseconds are not zero, and a "+HH:MM" offset for an aware datetime.
#include "schema_core/src/many/python_text.h"

#include <datetime.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binding/new_str.h"
#include "platform/datetime/datetime.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/read/exact_values.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Writes `v` as `width` digits with leading zeros.
char* digits(char* out, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return out + width;
}

// Python's years are 1..9999: always four digits.
char* date_text(char* out, int year, int month, int day) {
  out = digits(out, static_cast<uint32_t>(year), 4);
  *out++ = '-';
  out = digits(out, static_cast<uint32_t>(month), 2);
  *out++ = '-';
  return digits(out, static_cast<uint32_t>(day), 2);
}

char* time_text(char* out, int hour, int minute, int second, int microsecond) {
  out = digits(out, static_cast<uint32_t>(hour), 2);
  *out++ = ':';
  out = digits(out, static_cast<uint32_t>(minute), 2);
  *out++ = ':';
  out = digits(out, static_cast<uint32_t>(second), 2);
  if (microsecond != 0) {
    *out++ = '.';
    out = digits(out, static_cast<uint32_t>(microsecond), 6);
  }
  return out;
}

int64_t seconds_since_epoch(const DateTime& dt) {
  return days_from_civil(dt.date) * 86400 + dt.time.hour * 3600 + dt.time.minute * 60 + dt.time.second;
}

Ref text_of(const char* begin, const char* end) {
  Ref text = py::ascii_str(std::string_view(begin, static_cast<size_t>(end - begin)));
  if (!text) PyErr_Clear();
  return text;
}

}  // namespace

Ref exact_isoformat(PyObject* value) {
  char buf[48];
  char* out = buf;
  if (read_exact_date(value)) {
    out = date_text(out, PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value), PyDateTime_GET_DAY(value));
    return text_of(buf, out);
  }
  if (read_exact_time(value)) {  // naive only
    out = time_text(out, PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value),
                    PyDateTime_TIME_GET_SECOND(value), PyDateTime_TIME_GET_MICROSECOND(value));
    return text_of(buf, out);
  }
  // The reader takes naive datetimes and those in a datetime.timezone of whole minutes, and
  // gives the instant in UTC: the offset is the distance from the local fields.
  const std::optional<DateTime> utc = read_exact_datetime(value);
  if (!utc) return Ref();
  const int year = PyDateTime_GET_YEAR(value);
  const int month = PyDateTime_GET_MONTH(value);
  const int day = PyDateTime_GET_DAY(value);
  const int hour = PyDateTime_DATE_GET_HOUR(value);
  const int minute = PyDateTime_DATE_GET_MINUTE(value);
  const int second = PyDateTime_DATE_GET_SECOND(value);
  out = date_text(out, year, month, day);
  *out++ = 'T';
  out = time_text(out, hour, minute, second, PyDateTime_DATE_GET_MICROSECOND(value));
  if (PyDateTime_DATE_GET_TZINFO(value) != Py_None) {
    const DateTime local{Date{year, static_cast<uint8_t>(month), static_cast<uint8_t>(day)},
                         Time{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second), 0}};
    int64_t offset = seconds_since_epoch(local) - seconds_since_epoch(*utc);
    *out++ = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    out = digits(out, static_cast<uint32_t>(offset / 3600), 2);
    *out++ = ':';
    out = digits(out, static_cast<uint32_t>(offset / 60 % 60), 2);
  }
  return text_of(buf, out);
}

Ref exact_uuid_str(PyObject* value) {
  const std::optional<Uuid> uuid = read_exact_uuid(value);
  if (!uuid) return Ref();
  char buf[kUuidTextSize];
  return text_of(buf, buf + format_uuid(*uuid, buf));
}

}  // namespace tevrin::core
