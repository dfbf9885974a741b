// The straight roads of serialization: exact built-in values rendered straight to Python.
#include "schema_core/src/fast_serialize.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "platform/base64/base64.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/exact_values.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Renders values of exact built-in and standard library types straight to their Python output, or
// declines so that the caller can take the general road. fast_serialize_value chooses the path by
// type code: str, int, finite float and bool come back as the same object, dates, times and UUIDs
// are formatted in a stack buffer and copied into a new ASCII str, and bytes are encoded directly
// into theirs. A failed str allocation or an int that does not fit clears its exception before
// declining.
FastResult ascii_result(const char* text, size_t n, Ref* out) {
  *out = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(n), 127));
  if (!*out) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  std::memcpy(PyUnicode_1BYTE_DATA(out->get()), text, n);
  return FastResult::Done;
}

// The formatter writes into buf and returns the length, so N must cover its longest text. An empty
// optional means that the value could not be read, and declines.
template <size_t N, class T, class Format>
FastResult formatted(const std::optional<T>& value, Format format, Ref* out) {
  if (!value) return FastResult::Declined;
  char buf[N];
  return ascii_result(buf, format(*value, buf), out);
}

FastResult fast_decimal(PyObject* value, Ref* out) {
  std::string_view digits;
  Ref text = exact_decimal_text(value, &digits);
  if (!text) return FastResult::Declined;
  if (is_plain_decimal_text(digits)) {
    *out = std::move(text);  // already the text the exact read and write would give back
    return FastResult::Done;
  }
  // Only text that is not already plain is parsed and written anew; what the parser refuses is
  // declined.
  DecimalResult parsed = parse_decimal_exact(digits);
  if (!parsed.ok()) return FastResult::Declined;
  char buf[kDecimalTextMax];
  return ascii_result(buf, format_decimal(parsed.value, buf), out);
}

FastResult fast_bytes(PyObject* value, Ref* out) {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  // The exact checks turn away subclasses; a bytearray is accepted like bytes.
  if (PyBytes_CheckExact(value)) {
    data = PyBytes_AS_STRING(value);
    size = PyBytes_GET_SIZE(value);
  } else if (PyByteArray_CheckExact(value)) {
    data = PyByteArray_AS_STRING(value);
    size = PyByteArray_GET_SIZE(value);
  } else {
    return FastResult::Declined;
  }
  // The str is created at its final size and encoded in place, so this count must equal what
  // base64_encode writes. The limit of 127 makes it one byte per character.
  size_t encoded = base64_encoded_size(static_cast<size_t>(size));
  *out = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(encoded), 127));
  if (!*out) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  base64_encode(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size),
                reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(out->get())));
  return FastResult::Done;
}

}  // namespace

// The out slot holds a result only with Done, and non_finite is written only with NonFinite.
FastResult fast_serialize_value(PyObject* value, TypeCode code, Ref* out, double* non_finite) {
  PyTypeObject* type = Py_TYPE(value);
  switch (code) {
    case TypeCode::Str:
      // A str with a lone surrogate has no UTF-8 form and is declined.
      if (type != &PyUnicode_Type || !utf8_encodable(value)) return FastResult::Declined;
      *out = Ref::borrow(value);
      return FastResult::Done;
    case TypeCode::Int: {
      // True and False have a type of their own, so an int field declines them.
      if (type != &PyLong_Type) return FastResult::Declined;
      long v = PyLong_AsLong(value);
      // The value -1 is also a valid result, so only a pending exception tells an overflow from
      // it.
      if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();  // the general road raises it again
        return FastResult::Declined;
      }
      *out = Ref::borrow(value);
      return FastResult::Done;
    }
    case TypeCode::Float: {
      if (type != &PyFloat_Type) return FastResult::Declined;
      double v = PyFloat_AS_DOUBLE(value);
      if (!std::isfinite(v)) {
        *non_finite = v;
        return FastResult::NonFinite;
      }
      *out = Ref::borrow(value);
      return FastResult::Done;
    }
    case TypeCode::Bool:
      // Compares with the two singletons, so the int 1 is declined for a bool field.
      if (value != Py_True && value != Py_False) return FastResult::Declined;
      *out = Ref::borrow(value);
      return FastResult::Done;
    case TypeCode::Decimal: return fast_decimal(value, out);
    case TypeCode::DateTime: return formatted<kRfc3339TextMax>(read_exact_datetime(value), format_rfc3339_utc, out);
    case TypeCode::Date: return formatted<kDateTextMax>(read_exact_date(value), format_date, out);
    case TypeCode::Time: return formatted<kTimeTextMax>(read_exact_time(value), format_time, out);
    case TypeCode::Uuid: return formatted<kUuidTextSize>(read_exact_uuid(value), format_uuid, out);
    case TypeCode::List:
    case TypeCode::Dict:
      *out = json_tree_copy(value);
      return *out ? FastResult::Done : FastResult::Declined;
    case TypeCode::Bytes: return fast_bytes(value, out);
  }
  return FastResult::Declined;
}

}  // namespace tevrin::core
