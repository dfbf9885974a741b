// Field extraction: the road every record takes when its values are not read on a fast path.
#include "schema_core/src/read/extract.h"

#include <string>

#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/names.h"
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/declare/core_error_py.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

using py::Ref;

// `*out` is written only on Present. Missing leaves no exception pending, while Error always
// leaves one, so callers must tell the two apart before going on. Both lookups return a new
// reference, which is why the result is stolen, not borrowed.
RawRead read_raw_value(PyObject* record, PyObject* key, Ref* out) {
  PyObject* value = nullptr;
  if (PyDict_Check(record)) {
    // The dict's own storage: a subclass's __getitem__ or __missing__ is never called.
    int found = PyDict_GetItemRef(record, key, &value);
    // A dict lookup can still run Python code, such as the `__hash__` or `__eq__` of a stored key
    // with a colliding hash. What that raises is passed on here, even an ordinary exception,
    // unlike a failing attribute read.
    if (found < 0) return RawRead::Error;
    if (found == 0) return RawRead::Missing;
    *out = Ref::steal(value);
    return RawRead::Present;
  }
  // This call already turns an AttributeError into 0, so only other exceptions get as far as the
  // last line of the function.
  int found = PyObject_GetOptionalAttr(record, key, &value);
  if (found > 0) {
    *out = Ref::steal(value);
    return RawRead::Present;
  }
  if (found == 0) return RawRead::Missing;
  // A failing property or __getattr__ means "missing"; an interrupt must not vanish, and a
  // fault of ours coming back through __getattr__ is resumed.
  return py::discard_ordinary_exception() ? RawRead::Missing : RawRead::Error;
}

// The constant false lets a caller raise and leave in one statement, as `extract_field_value`
// does.
bool raise_null_field(const FieldDescriptor& descriptor) {
  core_error_to_pyerr(CoreError{NullFieldError{descriptor.name}}).raise();
  return false;
}

Ref call_isoformat(PyObject* value) {
  return Ref::steal(PyObject_CallMethodNoArgs(value, py::name(py::Name::isoformat)));
}

DateTimeResult<DateTime> parse_naive_datetime(std::string_view text) {
  DateTimeResult<DateTime> first = parse_datetime(text, kNaiveDateTimeFormat);
  if (first.ok()) return first;
  return parse_datetime(text, kNaiveDateTimeFormatWhole);
}

// This only builds the error and leaves raising it to the caller. With kind Date, `expected` is
// "date" and `got` is the could-not-parse prefix followed directly by `detail`, with no separator
// added between them.
CoreError type_mismatch_error(const FieldDescriptor& descriptor, MismatchKind kind, std::string_view detail) {
  std::string_view expected;
  std::string_view prefix;
  switch (kind) {
    case MismatchKind::Decimal: expected = "Decimal"; prefix = msg::kGotInvalidDecimal; break;
    case MismatchKind::DateTime: expected = "datetime"; prefix = msg::kGotCouldNotParse; break;
    case MismatchKind::Date: expected = "date"; prefix = msg::kGotCouldNotParse; break;
    case MismatchKind::Time: expected = "time"; prefix = msg::kGotCouldNotParse; break;
    case MismatchKind::Uuid: expected = "UUID"; prefix = msg::kGotInvalidUuid; break;
    // List and Dict fields share this kind, so the expected name has to come from the descriptor's
    // type code and not from a fixed word.
    case MismatchKind::Json: expected = type_name(descriptor.field_type.type_code); prefix = msg::kGotInvalidJson; break;
  }
  std::string got(prefix);
  got.append(detail);
  return CoreError{TypeMismatchError{descriptor.name, std::string(expected), std::move(got)}};
}

namespace {

// Pairs `type_mismatch_error` with the raise, so that a converter can end with `return
// mismatch(...)` and keep the rule that false means an exception is pending.
bool mismatch(const FieldDescriptor& descriptor, MismatchKind kind, std::string_view detail) {
  core_error_to_pyerr(type_mismatch_error(descriptor, kind, detail)).raise();
  return false;
}

// str(value) as UTF-8 text; `holder` keeps the str alive while the view is used.
bool str_text(PyObject* value, Ref* holder, std::string_view* text) {
  *holder = Ref::steal(PyObject_Str(value));
  return *holder && py::to_text(holder->get(), text);
}

// value.isoformat(), which must return a str.
bool isoformat_text(PyObject* value, Ref* holder, std::string_view* text) {
  *holder = call_isoformat(value);
  return *holder && py::to_text(holder->get(), text);
}

// The text with an offset is tried first. "2024-05-01T12:00:00+02:00" parses there and becomes
// 10:00 UTC. "2024-05-01T12:00:00" has no offset, which RFC 3339 demands, so it falls through to
// the naive formats and its clock fields are kept as they are.
bool convert_datetime(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref holder;
  std::string_view text;
  // An exception from isoformat() itself, or a result that is not text, goes to the caller
  // unchanged. Only text that was obtained but cannot be parsed becomes a type mismatch.
  if (!isoformat_text(value, &holder, &text)) return false;
  DateTimeResult<DateTime> aware = parse_rfc3339_utc(text);
  if (aware.ok()) {
    *out = FieldValue::datetime(aware.value);
    return true;
  }
  DateTimeResult<DateTime> naive = parse_naive_datetime(text);
  // The error of the offset attempt is dropped, so the message describes why the naive parse
  // failed even when the text did carry an offset.
  if (!naive.ok()) return mismatch(d, MismatchKind::DateTime, error_text(naive.error));
  *out = FieldValue::datetime(naive.value);
  return true;
}

bool convert_date(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref holder;
  std::string_view text;
  if (!isoformat_text(value, &holder, &text)) return false;
  DateTimeResult<Date> date = parse_date(text, kDateFormat);
  if (!date.ok()) return mismatch(d, MismatchKind::Date, error_text(date.error));
  *out = FieldValue::date(date.value);
  return true;
}

bool convert_time(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref holder;
  std::string_view text;
  if (!isoformat_text(value, &holder, &text)) return false;
  DateTimeResult<Time> time = parse_time(text, kTimeFormat);
  // Python's isoformat() leaves out the fraction when the microseconds are zero, giving "12:30:00"
  // but "12:30:00.250000" otherwise, hence two formats. The retry overwrites `time`, so a failure
  // reports the second attempt's error.
  if (!time.ok()) time = parse_time(text, kTimeFormatWhole);
  if (!time.ok()) return mismatch(d, MismatchKind::Time, error_text(time.error));
  *out = FieldValue::time(time.value);
  return true;
}

// The value's type is not checked: whatever str() returns decides. Decimal("1.10") arrives as
// "1.10" with its trailing zero, and an int 5 arrives as "5". `holder` has to stay in scope until
// parsing is done, because `text` points into it.
bool convert_decimal(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref holder;
  std::string_view text;
  if (!str_text(value, &holder, &text)) return false;
  DecimalResult parsed = parse_decimal_exact(text);
  if (!parsed.ok()) return mismatch(d, MismatchKind::Decimal, error_text(parsed.error));
  *out = FieldValue::decimal(parsed.value);
  return true;
}

bool convert_uuid(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref holder;
  std::string_view text;
  if (!str_text(value, &holder, &text)) return false;
  UuidResult parsed = parse_uuid(text);
  if (!parsed.ok()) return mismatch(d, MismatchKind::Uuid, uuid_error_text(parsed.error));
  *out = FieldValue::uuid(parsed.value);
  return true;
}

// The value goes through JSON text and back, so the result is a model of its own that shares
// nothing with the caller's list or dict. An exception from json.dumps, such as the TypeError for
// an unsupported object, is passed on as raised; a mismatch is reported only when the dumped text
// does not parse.
bool convert_json(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  Ref json_name = Ref::steal(PyUnicode_FromString("json"));
  if (!json_name) return false;
  // The module and its `dumps` are looked up on each call and not cached, so a replaced json.dumps
  // takes effect at once.
  Ref json = Ref::steal(PyImport_Import(json_name.get()));
  if (!json) return false;
  Ref dumps = Ref::steal(PyObject_GetAttrString(json.get(), "dumps"));
  if (!dumps) return false;
  Ref text_obj = Ref::steal(PyObject_CallOneArg(dumps.get(), value));
  if (!text_obj) return false;
  std::string_view text;
  if (!py::to_text(text_obj.get(), &text)) return false;
  JsonParseResult parsed = parse_json(text);
  if (!parsed.ok) return mismatch(d, MismatchKind::Json, parsed.error.text());
  *out = FieldValue::json(std::move(parsed.value));
  return true;
}

}  // namespace

// Str, Int, Float, Bool and Bytes are converted straight from the Python object, and the rest go
// through text made by the helpers above. `*out` is assigned only after a conversion has
// succeeded, so a failure leaves its former value.
bool convert_field_value(PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  switch (d.field_type.type_code) {
    case TypeCode::Str: {
      // `text` is only a view, so it is copied into a std::string that lives on after the Python
      // object is released.
      std::string_view text;
      if (!py::to_text(value, &text)) return false;
      *out = FieldValue::str(std::string(text));
      return true;
    }
    // The field holds a signed 64-bit number, while Python ints have no bound: 2**63 - 1 is the
    // largest value that fits.
    case TypeCode::Int: {
      int64_t v = 0;
      if (!py::to_i64(value, &v)) return false;
      *out = FieldValue::integer(v);
      return true;
    }
    case TypeCode::Float: {
      double v = 0;
      if (!py::to_f64(value, &v)) return false;
      *out = FieldValue::floating(v);
      return true;
    }
    case TypeCode::Bool: {
      bool v = false;
      if (!py::to_bool(value, &v)) return false;
      *out = FieldValue::boolean(v);
      return true;
    }
    case TypeCode::Decimal: return convert_decimal(value, d, out);
    case TypeCode::DateTime: return convert_datetime(value, d, out);
    case TypeCode::Date: return convert_date(value, d, out);
    case TypeCode::Time: return convert_time(value, d, out);
    case TypeCode::Uuid: return convert_uuid(value, d, out);
    case TypeCode::List:
    case TypeCode::Dict: return convert_json(value, d, out);
    case TypeCode::Bytes: {
      std::string bytes;
      if (!py::to_byte_sequence(value, &bytes)) return false;
      *out = FieldValue::bytes(std::move(bytes));
      return true;
    }
  }
  return false;
}

// The steps have to run in this order: `convert_field_value` expects a present value that is not
// None, so nulls are settled before it is called.
bool extract_field_value(PyObject* record, PyObject* key, const FieldDescriptor& descriptor, FieldValue* out) {
  Ref value;
  RawRead read = read_raw_value(record, key, &value);
  if (read == RawRead::Error) return false;
  // A missing key and an explicit None are treated alike: for a field that allows null, both {}
  // and {"a": None} give a null FieldValue. On Missing, `value` is still empty, so the status is
  // tested first.
  if (read == RawRead::Missing || value.get() == Py_None) {
    if (!descriptor.allows_null()) return raise_null_field(descriptor);
    *out = FieldValue::null();
    return true;
  }
  // `value` owns a reference for the whole conversion, so the object survives even if its own
  // str() or isoformat() removes it from the record.
  return convert_field_value(value.get(), descriptor, out);
}

}  // namespace tevrin::core
