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
#include "platform/exact/exact.h"
#include "schema_core/src/read/exact_field_value.h"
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

// The value of a field as the engine sees it: from the exact readers, or the general road.
Road typed_value(const exact::Modules& modules, PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  switch (exact_field_value(modules, value, d.field_type.type_code, out)) {
    case ExactRead::Done: return Road::Straight;
    case ExactRead::Failed: return Road::Failed;
    case ExactRead::Declined: break;
  }
  return convert_field_value(value, d, out) ? Road::General : Road::Failed;
}

// Checks a value that an exact reader takes where it stands, with the engine's rules,
// without building a typed copy first. Returns false, with nothing done and no exception
// pending, when the readers decline the value.
bool check_in_place(const exact::Modules& modules, PyObject* value, const FieldDescriptor& d,
                    std::vector<ValidationError>& errors) {
  const auto& constraints = d.field_type.constraints;
  switch (d.field_type.type_code) {
    case TypeCode::Str:
      if (!exact::read_str(value)) return false;
      if (const auto* c = std::get_if<StrConstraints>(&constraints); c && (c->max_length || c->min_length)) {
        check_str_length(d.name, static_cast<uint64_t>(PyUnicode_GET_LENGTH(value)), *c, errors);
      }
      return true;
    case TypeCode::Int: {
      std::optional<int64_t> v = exact::read_int(value);
      if (!v) return false;
      if (const auto* c = std::get_if<IntConstraints>(&constraints)) check_int_limits(d.name, *v, *c, errors);
      return true;
    }
    case TypeCode::Float: {
      std::optional<double> v = exact::read_float(value);
      if (!v) return false;
      if (const auto* c = std::get_if<FloatConstraints>(&constraints)) check_float_limits(d.name, *v, *c, errors);
      return true;
    }
    case TypeCode::Bool: return exact::read_bool(value).has_value();
    case TypeCode::Decimal: {
      std::optional<exact::DecimalText> read = exact::read_decimal(modules, value);
      if (!read) return false;
      const auto* c = std::get_if<DecimalConstraints>(&constraints);
      if (!c || !(c->max_digits || c->decimal_places)) return read->plain || exact::decimal_value(*read).has_value();
      std::optional<Decimal> v = exact::decimal_value(*read);
      if (!v) return false;
      check_decimal_measures(d.name, decimal_digit_count(*v), v->scale, *c, errors);
      return true;
    }
    case TypeCode::DateTime: return exact::read_datetime(modules, value).has_value();
    case TypeCode::Date: return exact::read_date(modules, value).has_value();
    case TypeCode::Time: return exact::read_time(modules, value).has_value();
    case TypeCode::Uuid: return exact::is_uuid(modules, value);
    case TypeCode::List:
    case TypeCode::Dict: {
      exact::JsonShape shape = exact::json_shape(modules, value);
      if (shape == exact::JsonShape::Declined) return false;
      const bool list = d.field_type.type_code == TypeCode::List;
      if (shape != (list ? exact::JsonShape::Array : exact::JsonShape::Object)) {
        append_raw_type_error(d.name, d.field_type.type_code, errors);
      }
      return true;
    }
    case TypeCode::Bytes: {
      std::optional<std::string_view> bytes = exact::read_bytes(value);
      if (!bytes) return false;
      if (const auto* c = std::get_if<BytesConstraints>(&constraints)) {
        check_bytes_length(d.name, static_cast<uint64_t>(bytes->size()), *c, errors);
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
