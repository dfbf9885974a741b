// The straight road of serialization: exact built-in values, read by the exact readers,
// rendered straight to their serialized Python form.
#include "schema_core/src/serialize/exact_road.h"

#include <cmath>
#include <optional>

#include "platform/binding/new_str.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/serialize/render_python.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Done with `text` (new) as the output, or Declined, no exception pending, when it is empty.
FastResult made(Ref text, Ref* out) {
  if (!text) {
    // Declined promises that no exception is pending, so the failure is dropped here. The general
    // road then converts the value again and raises whatever error applies.
    PyErr_Clear();
    return FastResult::Declined;
  }
  *out = std::move(text);
  return FastResult::Done;
}

// The value itself (a new reference to it) when the reader took it.
FastResult same_object(bool read, PyObject* value, Ref* out) {
  // Handing back the caller's own object is fine for str, int and bool, as these exact types are
  // immutable.
  if (!read) return FastResult::Declined;
  *out = Ref::borrow(value);
  return FastResult::Done;
}

// `N` must be at least the longest text `format` can write, since the formatter gets no size. It
// returns the length written, and the view uses that length, so no terminating zero is needed.
template <size_t N, class T, class Format>
FastResult formatted(const std::optional<T>& value, Format format, Ref* out) {
  if (!value) return FastResult::Declined;
  char buf[N];
  return made(py::ascii_str(std::string_view(buf, format(*value, buf))), out);
}

FastResult serialize_decimal(const exact::Modules& modules, PyObject* value, Ref* out) {
  // This read needs no module facts, so it comes first. Only when it yields nothing is the reader
  // that depends on `modules` tried.
  if (std::optional<Decimal> stored = exact::read_decimal_storage(value)) {
    return formatted<kDecimalTextMax>(stored, format_decimal, out);
  }
  std::optional<exact::DecimalText> read = exact::read_decimal(modules, value);
  if (!read) return FastResult::Declined;
  if (read->plain) {
    *out = std::move(read->str);  // already the text the exact read and write would give back
    return FastResult::Done;
  }
  // Text that is not plain is turned into a Decimal and formatted again, so it ends in the same
  // form as the first branch gives.
  return formatted<kDecimalTextMax>(exact::decimal_value(*read), format_decimal, out);
}

FastResult serialize_float(PyObject* value, Ref* out, double* non_finite) {
  std::optional<double> read = exact::read_float(value);
  if (!read) return FastResult::Declined;
  // NaN and the infinities are reported through `*non_finite`, and `*out` stays untouched. This is
  // not Declined, because the value was read and the caller has to decide when to raise.
  if (!std::isfinite(*read)) {
    *non_finite = *read;
    return FastResult::NonFinite;
  }
  *out = Ref::borrow(value);
  return FastResult::Done;
}

FastResult serialize_bytes(PyObject* value, Ref* out) {
  std::optional<std::string_view> read = exact::read_bytes(value);
  // The test is on the optional, not on the view's length, so b"" counts as read and gives an
  // empty str.
  return read ? made(base64_str(*read), out) : FastResult::Declined;
}

}  // namespace

// Each case pairs one exact reader with one way of writing the result, and an empty optional from
// the reader becomes Declined. `modules` is passed on only to the readers of types that live in
// Python modules, and to the JSON copy.
FastResult fast_serialize_value(const exact::Modules& modules, PyObject* value, TypeCode code, Ref* out,
                                double* non_finite) {
  switch (code) {
    case TypeCode::Str: return same_object(exact::read_str(value), value, out);
    case TypeCode::Int: return same_object(exact::read_int(value).has_value(), value, out);
    case TypeCode::Float: return serialize_float(value, out, non_finite);
    case TypeCode::Bool: return same_object(exact::read_bool(value).has_value(), value, out);
    case TypeCode::Decimal: return serialize_decimal(modules, value, out);
    case TypeCode::DateTime:
      return formatted<kRfc3339TextMax>(exact::read_datetime(modules, value), format_rfc3339_utc, out);
    case TypeCode::Date: return formatted<kDateTextMax>(exact::read_date(modules, value), format_date, out);
    case TypeCode::Time: return formatted<kTimeTextMax>(exact::read_time(modules, value), format_time, out);
    case TypeCode::Uuid: return formatted<kUuidTextSize>(exact::read_uuid(modules, value), format_uuid, out);
    case TypeCode::List:
    case TypeCode::Dict:
      *out = exact::json_copy(modules, value);
      // When the copy is refused, `*out` has already been overwritten with an empty Ref, so
      // nothing it held before may be relied on after Declined.
      return *out ? FastResult::Done : FastResult::Declined;
    case TypeCode::Bytes: return serialize_bytes(value, out);
  }
  return FastResult::Declined;
}

}  // namespace tevrin::core
