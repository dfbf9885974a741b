// Exact readers to typed values.
#include "schema_core/src/read/exact_field_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace tevrin::core {

namespace {

// Shared tail of the readers that can only succeed or decline. An empty optional leaves *out
// untouched; otherwise `make` wraps the value that was read.
template <class T, class Make>
ExactRead made(const std::optional<T>& read, Make make, FieldValue* out) {
  if (!read) return ExactRead::Declined;
  *out = make(*read);
  return ExactRead::Done;
}

// Does not go through made() because it has a third outcome: a str that was accepted can still
// fail while its text is fetched.
ExactRead str_value(PyObject* value, FieldValue* out) {
  if (!exact::read_str(value)) return ExactRead::Declined;
  std::string_view text;
  // Failed rather than Declined, since an exception is now pending and a caller must not carry on
  // as if nothing had happened.
  if (!exact::str_utf8(value, &text)) return ExactRead::Failed;
  *out = FieldValue::str(std::string(text));
  return ExactRead::Done;
}

// Either step may decline: reading the text, or turning it into a decimal. The text stays in a
// local so that it outlives the conversion.
ExactRead decimal_value(const exact::Modules& modules, PyObject* value, FieldValue* out) {
  std::optional<exact::DecimalText> read = exact::read_decimal(modules, value);
  return read ? made(exact::decimal_value(*read), FieldValue::decimal, out) : ExactRead::Declined;
}

ExactRead json_value(const exact::Modules& modules, PyObject* value, FieldValue* out) {
  switch (exact::json_shape(modules, value)) {
    case exact::JsonShape::Array: *out = FieldValue::json(JsonValue(JsonArray{})); return ExactRead::Done;
    case exact::JsonShape::Object: *out = FieldValue::json(JsonValue(JsonObject{})); return ExactRead::Done;
    // Any scalar becomes null, so 42 and "x" give the same result; the content cannot be recovered
    // from *out.
    case exact::JsonShape::Scalar: *out = FieldValue::json(JsonValue()); return ExactRead::Done;
    case exact::JsonShape::Declined: break;
  }
  return ExactRead::Declined;
}

}  // namespace

ExactRead exact_field_value(const exact::Modules& modules, PyObject* value, TypeCode code, FieldValue* out) {
  // Each case returns, so the final Declined is reached only by a code outside the listed ones.
  switch (code) {
    case TypeCode::Str: return str_value(value, out);
    case TypeCode::Int: return made(exact::read_int(value), FieldValue::integer, out);
    case TypeCode::Float: return made(exact::read_float(value), FieldValue::floating, out);
    case TypeCode::Bool: return made(exact::read_bool(value), FieldValue::boolean, out);
    case TypeCode::Decimal: return decimal_value(modules, value, out);
    case TypeCode::DateTime: return made(exact::read_datetime(modules, value), FieldValue::datetime, out);
    case TypeCode::Date: return made(exact::read_date(modules, value), FieldValue::date, out);
    case TypeCode::Time: return made(exact::read_time(modules, value), FieldValue::time, out);
    case TypeCode::Uuid: return made(exact::read_uuid(modules, value), FieldValue::uuid, out);
    // The shape is not compared with the code: a dict in a List field comes back Done, holding an
    // empty object.
    case TypeCode::List:
    case TypeCode::Dict: return json_value(modules, value, out);
    // The reader gives a view, so the lambda copies it into a string that the FieldValue owns; the
    // view carries its length, so zero bytes survive.
    case TypeCode::Bytes:
      return made(exact::read_bytes(value), [](std::string_view b) { return FieldValue::bytes(std::string(b)); }, out);
  }
  return ExactRead::Declined;
}

}  // namespace tevrin::core
