// The conversion of model field values: each kind's Python read, the text roads through
// __str__() and isoformat() with the platform's parses, and the JSON road through json.dumps.
#include "django_integration/src/convert.h"

#include <optional>
#include <string>
#include <string_view>

#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/messages.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/names.h"
#include "platform/binding/ref.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/text/format.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/read/extract.h"

namespace tevrin::django {

using core::FieldValue;
using py::Ref;

std::string_view expected_type_text(KindTag tag) {
  switch (tag) {
    case KindTag::Char:
    case KindTag::Text:
    case KindTag::Email:
    case KindTag::Url:
    case KindTag::Slug: return "str";
    case KindTag::Integer: return "int";
    case KindTag::BigInteger: return "int (i64)";
    case KindTag::Float: return "float";
    case KindTag::Decimal: return "Decimal (via str)";
    case KindTag::Boolean: return "bool";
    case KindTag::Date: return "date";
    case KindTag::Time: return "time";
    case KindTag::DateTime: return "datetime";
    case KindTag::Uuid: return "UUID";
    case KindTag::Json: return "JSON";  // never shown: the JSON road has no type conversion error
    case KindTag::Binary: return "bytes";
  }
  return "";
}

namespace {

using Converted = BridgeResult<FieldValue>;

// The qualified name of the value's type, without a module; "unknown" when it cannot be read.
std::string got_name(PyObject* value) {
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(value)));
  std::string_view text;
  if (name && py::to_text(name.get(), &text)) return std::string(text);
  PyErr_Clear();
  return std::string(msg::kUnknownGot);
}

// The TypeConversion error of `value` for `tag`. The exception that caused it, if any, is
// dropped; one outside Exception stays pending instead.
[[gnu::cold]] Converted type_conversion(KindTag tag, PyObject* value) {
  if (!py::discard_ordinary_exception()) return PythonPending{};
  return BridgeError::type_conversion(std::string(expected_type_text(tag)), got_name(value));
}

[[gnu::cold]] Converted cannot_parse(std::string_view tmpl, const ModelFieldDescriptor& d, std::string_view text) {
  return BridgeError::serialization(d.name, text::format(tmpl, text));
}

Ref call_str_method(PyObject* value) {
  return Ref::steal(PyObject_CallMethodNoArgs(value, py::name(py::Name::dunder_str)));
}

// The kinds read through a text: Decimal and UUID from __str__(), the date and time kinds from
// isoformat(); that text (a str readable as UTF-8) is parsed by the kind's own reader.
Converted convert_through_text(PyObject* value, const ModelFieldDescriptor& d) {
  const KindTag tag = d.kind.tag;
  Ref holder = tag == KindTag::Decimal || tag == KindTag::Uuid ? call_str_method(value) : core::call_isoformat(value);
  std::string_view text;
  if (!holder || !py::to_text(holder.get(), &text)) return type_conversion(tag, value);
  switch (tag) {
    case KindTag::Decimal: {
      DecimalResult parsed = parse_decimal_rounded(text);
      if (!parsed.ok()) return cannot_parse(msg::kCannotParseDecimal, d, text);
      return FieldValue::decimal(parsed.value);
    }
    case KindTag::Uuid: {
      UuidResult parsed = parse_uuid(text);
      if (!parsed.ok()) return cannot_parse(msg::kCannotParseUuid, d, text);
      return FieldValue::uuid(parsed.value);
    }
    case KindTag::Date: {
      DateTimeResult<Date> date = parse_date(text, kDateFormat);
      if (!date.ok()) return cannot_parse(msg::kCannotParseDate, d, text);
      return FieldValue::date(date.value);
    }
    case KindTag::Time: {
      DateTimeResult<Time> time = parse_time(text, kTimeFormat);
      if (!time.ok()) return cannot_parse(msg::kCannotParseTime, d, text);
      return FieldValue::time(time.value);
    }
    default: {
      // An offset is taken away to reach UTC; a text without one is taken as UTC already.
      DateTimeResult<DateTime> aware = parse_rfc3339_utc(text);
      if (aware.ok()) return FieldValue::datetime(aware.value);
      DateTimeResult<DateTime> naive = core::parse_naive_datetime(text);
      if (!naive.ok()) return cannot_parse(msg::kCannotParseDateTime, d, text);
      return FieldValue::datetime(naive.value);
    }
  }
}

Converted convert_json(PyObject* value, const ModelFieldDescriptor& d) {
  Ref json = Ref::steal(PyImport_Import(py::name(py::Name::json)));
  if (!json) return python_error_quoting<FieldValue>(msg::kCannotImportJson);
  Ref dumps = Ref::steal(PyObject_GetAttr(json.get(), py::name(py::Name::dumps)));
  Ref dumped = dumps ? Ref::steal(PyObject_CallOneArg(dumps.get(), value)) : Ref();
  if (!dumped) {
    std::optional<std::string> quoted = take_exception_text();
    if (!quoted) return PythonPending{};
    return BridgeError::serialization(d.name, text::format(msg::kJsonDumpsFailed, *quoted));
  }
  std::string_view text;
  if (!py::to_text(dumped.get(), &text)) return python_error_quoting<FieldValue>(msg::kJsonDumpsNotText);
  JsonParseResult parsed = parse_json(text);
  if (!parsed.ok) return BridgeError::serialization(d.name, text::format(msg::kInvalidJson, parsed.error.text()));
  return FieldValue::json(std::move(parsed.value));
}

}  // namespace

Converted convert_field_value(PyObject* value, const ModelFieldDescriptor& d) {
  if (value == Py_None) return FieldValue::null();
  switch (d.kind.tag) {
    case KindTag::Char:
    case KindTag::Text:
    case KindTag::Email:
    case KindTag::Url:
    case KindTag::Slug: {
      std::string_view text;
      if (!py::to_text(value, &text)) return type_conversion(d.kind.tag, value);
      return FieldValue::str(std::string(text));
    }
    case KindTag::Integer:
    case KindTag::BigInteger: {
      int64_t v = 0;
      if (!py::to_i64(value, &v)) return type_conversion(d.kind.tag, value);
      return FieldValue::integer(v);
    }
    case KindTag::Float: {
      double v = 0;
      if (!py::to_f64(value, &v)) return type_conversion(d.kind.tag, value);
      return FieldValue::floating(v);
    }
    case KindTag::Boolean: {
      bool v = false;
      if (!py::to_bool(value, &v)) return type_conversion(d.kind.tag, value);
      return FieldValue::boolean(v);
    }
    case KindTag::Decimal:
    case KindTag::Uuid:
    case KindTag::Date:
    case KindTag::Time:
    case KindTag::DateTime: return convert_through_text(value, d);
    case KindTag::Json: return convert_json(value, d);
    case KindTag::Binary: {
      std::string bytes;
      if (!py::to_byte_sequence(value, &bytes)) return type_conversion(d.kind.tag, value);
      return FieldValue::bytes(std::move(bytes));
    }
  }
  return type_conversion(d.kind.tag, value);
}

}  // namespace tevrin::django
