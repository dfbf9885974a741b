// Python's isoformat() layout: "YYYY-MM-DD", "HH:MM:SS" with ".ffffff" only when the
// microseconds are not zero, and "+HH:MM" after an aware datetime.
#include "schema_core/src/many/python_text.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binding/new_str.h"
#include "platform/datetime/datetime.h"
#include "platform/uuid/uuid.h"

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
char* date_text(char* out, const Date& date) {
  out = digits(out, static_cast<uint32_t>(date.year), 4);
  *out++ = '-';
  out = digits(out, date.month, 2);
  *out++ = '-';
  return digits(out, date.day, 2);
}

// The readers keep microseconds as nanoseconds.
char* time_text(char* out, const Time& time) {
  out = digits(out, time.hour, 2);
  *out++ = ':';
  out = digits(out, time.minute, 2);
  *out++ = ':';
  out = digits(out, time.second, 2);
  if (time.nanosecond != 0) {
    *out++ = '.';
    out = digits(out, time.nanosecond / 1000, 6);
  }
  return out;
}

// The readers take offsets of whole minutes only, and less than a day.
char* offset_text(char* out, int32_t seconds) {
  *out++ = seconds < 0 ? '-' : '+';
  const uint32_t magnitude = static_cast<uint32_t>(seconds < 0 ? -int64_t{seconds} : seconds);
  out = digits(out, magnitude / 3600, 2);
  *out++ = ':';
  return digits(out, magnitude / 60 % 60, 2);
}

Ref text_of(const char* begin, const char* end) {
  Ref text = py::ascii_str(std::string_view(begin, static_cast<size_t>(end - begin)));
  if (!text) PyErr_Clear();
  return text;
}

}  // namespace

Ref exact_isoformat(const exact::Modules& modules, PyObject* value) {
  char buf[48];
  if (std::optional<exact::LocalDateTime> dt = exact::read_local_datetime(modules, value)) {
    char* out = date_text(buf, dt->local.date);
    *out++ = 'T';
    out = time_text(out, dt->local.time);
    if (dt->offset_seconds) out = offset_text(out, *dt->offset_seconds);
    return text_of(buf, out);
  }
  if (std::optional<Date> date = exact::read_date(modules, value)) return text_of(buf, date_text(buf, *date));
  if (std::optional<Time> time = exact::read_time(modules, value)) return text_of(buf, time_text(buf, *time));
  return Ref();
}

Ref exact_uuid_str(const exact::Modules& modules, PyObject* value) {
  const std::optional<Uuid> uuid = exact::read_uuid(modules, value);
  if (!uuid) return Ref();
  char buf[kUuidTextSize];
  return text_of(buf, buf + format_uuid(*uuid, buf));
}

}  // namespace tevrin::core
