// validate(): every field extracted in declaration order, then checked. Below the parallel
// threshold each value is checked as soon as it is read (the checks run no Python code, so
// the order is not observable) and exact built-in values are measured in place, without
// building typed copies; from the threshold on the typed checks go to the engine's pool.
#include "schema_core/src/validate/validate.h"

#include <atomic>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/binding/borrow.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/names.h"
#include "platform/binding/new_str.h"
#include "platform/decimal/decimal.h"
#include "schema_core/src/read/exact_values.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/messages.h"
#include "schema_core/src/read/record_reader.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Error codes and param keys come from a small fixed set: those are made once and shared
// (strs are immutable); any other text gets a new str.
Ref fixed_or_new_str(std::string_view s) {
  static constexpr std::string_view kFixed[] = {
      msg::kCodeRequired,  msg::kCodeInvalid,        msg::kCodeMaxLength,  msg::kCodeMinLength,
      msg::kCodeMinValue,  msg::kCodeMaxValue,       msg::kCodeMaxDigits,  msg::kCodeMaxDecimalPlaces,
      msg::kParamLength,   msg::kParamDecimalPlaces,
  };
  static std::atomic<PyObject*> objects[std::size(kFixed)] = {};  // kept for the process
  for (size_t i = 0; i < std::size(kFixed); ++i) {
    if (kFixed[i] != s) continue;
    PyObject* known = objects[i].load(std::memory_order_acquire);
    if (!known) {
      Ref made = py::utf8_str(s);
      if (!made) return Ref();
      if (objects[i].compare_exchange_strong(known, made.get(), std::memory_order_acq_rel)) known = made.release();
    }
    return Ref::borrow(known);
  }
  return py::utf8_str(s);
}

bool set_str_item(PyObject* dict, PyObject* key, const Ref& text) {
  return text && PyDict_SetItem(dict, key, text.get()) == 0;
}


enum class Road { Straight, General, Failed };

// The value of a field as the engine sees it, on the straight road for exact types (declines
// with no exception pending) or the general one.
Road typed_value(const ExactModules& m, PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  const TypeCode code = d.field_type.type_code;
  PyTypeObject* type = Py_TYPE(value);
  switch (code) {
    case TypeCode::Str:
      if (type == &PyUnicode_Type && utf8_encodable(value)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        if (!utf8) return Road::Failed;
        *out = FieldValue::str(std::string(utf8, static_cast<size_t>(size)));
        return Road::Straight;
      }
      break;
    case TypeCode::Int:
      if (type == &PyLong_Type) {
        long v = PyLong_AsLong(value);
        if (v == -1 && PyErr_Occurred()) return Road::Failed;  // the same error the general road gives
        *out = FieldValue::integer(v);
        return Road::Straight;
      }
      break;
    case TypeCode::Float:
      if (type == &PyFloat_Type) {
        *out = FieldValue::floating(PyFloat_AS_DOUBLE(value));
        return Road::Straight;
      }
      break;
    case TypeCode::Bool:
      if (value == Py_True || value == Py_False) {
        *out = FieldValue::boolean(value == Py_True);
        return Road::Straight;
      }
      break;
    case TypeCode::Decimal: {
      std::string_view text;
      Ref holder = exact_decimal_text(m, value, &text);
      if (holder) {
        DecimalResult parsed = parse_decimal_exact(text);
        if (parsed.ok()) {
          *out = FieldValue::decimal(parsed.value);
          return Road::Straight;
        }
      }
      break;
    }
    case TypeCode::DateTime:
      if (auto dt = read_exact_datetime(m, value)) {
        *out = FieldValue::datetime(*dt);
        return Road::Straight;
      }
      break;
    case TypeCode::Date:
      if (auto date = read_exact_date(m, value)) {
        *out = FieldValue::date(*date);
        return Road::Straight;
      }
      break;
    case TypeCode::Time:
      if (auto time = read_exact_time(m, value)) {
        *out = FieldValue::time(*time);
        return Road::Straight;
      }
      break;
    case TypeCode::Uuid:
      if (auto uuid = read_exact_uuid(m, value)) {
        *out = FieldValue::uuid(*uuid);
        return Road::Straight;
      }
      break;
    case TypeCode::List:
    case TypeCode::Dict:
      // Only the shape of a JSON value is checked, so an empty one of that shape stands in.
      switch (json_tree_shape(m, value)) {
        case JsonShape::Array: *out = FieldValue::json(JsonValue(JsonArray{})); return Road::Straight;
        case JsonShape::Object: *out = FieldValue::json(JsonValue(JsonObject{})); return Road::Straight;
        case JsonShape::Scalar: *out = FieldValue::json(JsonValue()); return Road::Straight;
        case JsonShape::Declined: break;
      }
      break;
    case TypeCode::Bytes:
      if (PyBytes_CheckExact(value) || PyByteArray_CheckExact(value)) {
        std::string bytes;
        if (!py::to_byte_sequence(value, &bytes)) return Road::Failed;
        *out = FieldValue::bytes(std::move(bytes));
        return Road::Straight;
      }
      break;
  }
  return convert_field_value(value, d, out) ? Road::General : Road::Failed;
}

// Measures of plain Decimal text ("-?digits(.digits)?", see is_plain_decimal_text): the
// digits of the coefficient (leading zeros do not count; 1 for zero) and the places.
void plain_decimal_measures(std::string_view text, uint64_t* digits, uint64_t* places) {
  uint64_t significant = 0;
  uint64_t after_point = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      point = true;
    } else if (c != '-') {
      if (significant > 0 || c != '0') ++significant;
      if (point) ++after_point;
    }
  }
  *digits = significant == 0 ? 1 : significant;
  *places = after_point;
}

// Checks a value of an exact built-in type where it stands, with the engine's rules, without
// building a typed copy first. Returns false, with nothing done and no exception pending,
// for any value it cannot read exactly as the general road would.
bool check_in_place(const ExactModules& m, PyObject* value, const FieldDescriptor& d,
                    std::vector<ValidationError>& errors) {
  const auto& constraints = d.field_type.constraints;
  PyTypeObject* type = Py_TYPE(value);
  switch (d.field_type.type_code) {
    case TypeCode::Str:
      if (type != &PyUnicode_Type || !utf8_encodable(value)) return false;
      if (const auto* c = std::get_if<StrConstraints>(&constraints); c && (c->max_length || c->min_length)) {
        check_str_length(d.name, static_cast<uint64_t>(PyUnicode_GET_LENGTH(value)), *c, errors);
      }
      return true;
    case TypeCode::Int: {
      if (type != &PyLong_Type) return false;
      long v = PyLong_AsLong(value);
      if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();  // the general road raises it
        return false;
      }
      if (const auto* c = std::get_if<IntConstraints>(&constraints)) check_int_limits(d.name, v, *c, errors);
      return true;
    }
    case TypeCode::Float:
      if (type != &PyFloat_Type) return false;
      if (const auto* c = std::get_if<FloatConstraints>(&constraints)) {
        check_float_limits(d.name, PyFloat_AS_DOUBLE(value), *c, errors);
      }
      return true;
    case TypeCode::Bool:
      return value == Py_True || value == Py_False;
    case TypeCode::Decimal: {
      std::string_view text;
      Ref holder = exact_decimal_text(m, value, &text);
      if (!holder) return false;
      const auto* c = std::get_if<DecimalConstraints>(&constraints);
      const bool limited = c && (c->max_digits || c->decimal_places);
      uint64_t digits = 0;
      uint64_t places = 0;
      if (is_plain_decimal_text(text)) {
        if (limited) plain_decimal_measures(text, &digits, &places);
      } else {
        DecimalResult parsed = parse_decimal_exact(text);
        if (!parsed.ok()) return false;
        digits = decimal_digit_count(parsed.value);
        places = parsed.value.scale;
      }
      if (limited) check_decimal_measures(d.name, digits, places, *c, errors);
      return true;
    }
    case TypeCode::DateTime: return read_exact_datetime(m, value).has_value();
    case TypeCode::Date: return read_exact_date(m, value).has_value();
    case TypeCode::Time: return read_exact_time(m, value).has_value();
    case TypeCode::Uuid: return is_exact_uuid(m, value);
    case TypeCode::List:
    case TypeCode::Dict: {
      JsonShape shape = json_tree_shape(m, value);
      if (shape == JsonShape::Declined) return false;
      const bool list = d.field_type.type_code == TypeCode::List;
      if (shape != (list ? JsonShape::Array : JsonShape::Object)) append_raw_type_error(d.name, d.field_type.type_code, errors);
      return true;
    }
    case TypeCode::Bytes: {
      Py_ssize_t size = 0;
      if (PyBytes_CheckExact(value)) {
        size = PyBytes_GET_SIZE(value);
      } else if (PyByteArray_CheckExact(value)) {
        size = PyByteArray_GET_SIZE(value);
      } else {
        return false;
      }
      if (const auto* c = std::get_if<BytesConstraints>(&constraints)) {
        check_bytes_length(d.name, static_cast<uint64_t>(size), *c, errors);
      }
      return true;
    }
  }
  return false;
}

using py::Name;

Ref error_to_dict(const ValidationError& error) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_str_item(dict.get(), py::name(Name::field), py::utf8_str(error.field)) ||
      !set_str_item(dict.get(), py::name(Name::message), py::utf8_str(error.message)) ||
      !set_str_item(dict.get(), py::name(Name::code), fixed_or_new_str(error.code))) {
    return Ref();
  }
  Ref params = Ref::steal(PyDict_New());
  if (!params) return Ref();
  for (const auto& [key, value] : error.params) {
    Ref k = fixed_or_new_str(key);
    Ref v = py::utf8_str(value);
    if (!k || !v || PyDict_SetItem(params.get(), k.get(), v.get()) < 0) return Ref();
  }
  if (PyDict_SetItem(dict.get(), py::name(Name::params), params.get()) < 0) return Ref();
  return dict;
}

}  // namespace

Ref report_to_dict(const ValidationReport& report) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Ref();
  Ref valid = Ref::steal(PyLong_FromUnsignedLongLong(report.valid_count));
  Ref count = Ref::steal(PyLong_FromUnsignedLongLong(report.error_count));
  if (!valid || !count || PyDict_SetItem(dict.get(), py::name(Name::valid_count), valid.get()) < 0 ||
      PyDict_SetItem(dict.get(), py::name(Name::error_count), count.get()) < 0 ||
      PyDict_SetItem(dict.get(), py::name(Name::is_valid), report.errors.empty() ? Py_True : Py_False) < 0) {
    return Ref();
  }
  Ref errors = Ref::steal(PyList_New(static_cast<Py_ssize_t>(report.errors.size())));
  if (!errors) return Ref();
  for (size_t i = 0; i < report.errors.size(); ++i) {
    Ref entry = error_to_dict(report.errors[i]);
    if (!entry) return Ref();
    PyList_SET_ITEM(errors.get(), static_cast<Py_ssize_t>(i), entry.release());
  }
  if (PyDict_SetItem(dict.get(), py::name(Name::errors), errors.get()) < 0) return Ref();
  return dict;
}

std::optional<ValidationReport> validate_record(PyObject* record, const SchemaObject& schema) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  const size_t n = descriptors.size();
  RecordReader reader(record, schema.keys);

  if (n >= kParallelValidationThreshold) {
    // Every value is read into its native form here, under the interpreter lock; the checks
    // then run on the pool and read only those values and the schema's descriptors.
    std::vector<FieldValue> values(n);
    for (size_t i = 0; i < n; ++i) {
      const FieldDescriptor& d = descriptors[i];
      PyObject* value = nullptr;
      if (!reader.read(i, &value)) return std::nullopt;
      if (!value || value == Py_None) {
        if (!d.allows_null()) {
          raise_null_field(d);
          return std::nullopt;
        }
        continue;  // values[i] is already Null
      }
      Road road = typed_value(reader.modules(), value, d, &values[i]);
      if (road == Road::Failed) return std::nullopt;
      if (road == Road::General) reader.caller_code_ran();
    }
    return validate_values(descriptors, values);
  }

  std::vector<ValidationError> errors;
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& d = descriptors[i];
    PyObject* value = nullptr;
    if (!reader.read(i, &value)) return std::nullopt;
    if (!value || value == Py_None) {
      if (!d.allows_null()) {
        raise_null_field(d);
        return std::nullopt;
      }
      continue;  // Null passes every rule of a field that allows it
    }
    if (check_in_place(reader.modules(), value, d, errors)) continue;
    FieldValue typed;
    Road road = typed_value(reader.modules(), value, d, &typed);
    if (road == Road::Failed) return std::nullopt;
    if (road == Road::General) reader.caller_code_ran();
    validate_value_into(d, typed, errors);
  }
  return make_report(std::move(errors), n);
}

Ref validate_body(PyObject* const* slots) {
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) {
    std::optional<ValidationReport> report = validate_record(slots[0], schema);
    return report ? report_to_dict(*report) : Ref();
  });
}

}  // namespace tevrin::core
