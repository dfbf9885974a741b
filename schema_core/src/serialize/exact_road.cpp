// The straight roads of serialization: exact built-in values rendered straight to Python.
#include "schema_core/src/serialize/exact_road.h"

#include <cmath>
#include <optional>

#include "platform/binding/new_str.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/read/exact_values.h"
#include "schema_core/src/serialize/render_python.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Done with `text` (new) as the output, or Declined, no exception pending, when it is empty.
FastResult made(Ref text, Ref* out) {
  if (!text) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  *out = std::move(text);
  return FastResult::Done;
}

template <size_t N, class T, class Format>
FastResult formatted(const std::optional<T>& value, Format format, Ref* out) {
  if (!value) return FastResult::Declined;
  char buf[N];
  return made(py::ascii_str(std::string_view(buf, format(*value, buf))), out);
}

FastResult fast_decimal(const ExactModules& m, PyObject* value, Ref* out) {
  std::string_view digits;
  Ref text = exact_decimal_text(m, value, &digits);
  if (!text) return FastResult::Declined;
  if (is_plain_decimal_text(digits)) {
    *out = std::move(text);  // already the text the exact read and write would give back
    return FastResult::Done;
  }
  DecimalResult parsed = parse_decimal_exact(digits);
  if (!parsed.ok()) return FastResult::Declined;
  char buf[kDecimalTextMax];
  return made(py::ascii_str(std::string_view(buf, format_decimal(parsed.value, buf))), out);
}

FastResult fast_bytes(PyObject* value, Ref* out) {
  if (PyBytes_CheckExact(value)) {
    return made(base64_str(std::string_view(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)))),
                out);
  }
  if (PyByteArray_CheckExact(value)) {
    return made(
        base64_str(std::string_view(PyByteArray_AS_STRING(value), static_cast<size_t>(PyByteArray_GET_SIZE(value)))),
        out);
  }
  return FastResult::Declined;
}

}  // namespace

FastResult fast_serialize_value(const ExactModules& m, PyObject* value, TypeCode code, Ref* out,
                                double* non_finite) {
  PyTypeObject* type = Py_TYPE(value);
  switch (code) {
    case TypeCode::Str:
      if (type != &PyUnicode_Type || !utf8_encodable(value)) return FastResult::Declined;
      *out = Ref::borrow(value);
      return FastResult::Done;
    case TypeCode::Int: {
      if (type != &PyLong_Type) return FastResult::Declined;
      long v = PyLong_AsLong(value);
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
      if (value != Py_True && value != Py_False) return FastResult::Declined;
      *out = Ref::borrow(value);
      return FastResult::Done;
    case TypeCode::Decimal: return fast_decimal(m, value, out);
    case TypeCode::DateTime: return formatted<kRfc3339TextMax>(read_exact_datetime(m, value), format_rfc3339_utc, out);
    case TypeCode::Date: return formatted<kDateTextMax>(read_exact_date(m, value), format_date, out);
    case TypeCode::Time: return formatted<kTimeTextMax>(read_exact_time(m, value), format_time, out);
    case TypeCode::Uuid: return formatted<kUuidTextSize>(read_exact_uuid(m, value), format_uuid, out);
    case TypeCode::List:
    case TypeCode::Dict:
      *out = json_tree_copy(m, value);
      return *out ? FastResult::Done : FastResult::Declined;
    case TypeCode::Bytes: return fast_bytes(value, out);
  }
  return FastResult::Declined;
}

}  // namespace tevrin::core
