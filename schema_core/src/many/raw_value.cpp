// The raw type tests and their constraints. Exact built-in values are read by the exact
// readers; any other value goes through the Python operation that the test names, which may
// run the caller's code (the caller holds the value and its record for the whole check).
#include "schema_core/src/many/raw_value.h"

#include <optional>
#include <string_view>

#include "platform/binding/errors.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/many/decimal_digits.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::core {

using py::Ref;

namespace {

enum class Test { Passed, Failed, Propagate };

// One value's test: the facts the exact readers go by, and whether a Python operation ran.
struct Check {
  const exact::Modules& modules;
  bool caller_code_ran = false;

  // The test's Python operation failed: an ordinary exception fails the test, anything else
  // travels on.
  static Test failed_by_exception() { return py::discard_ordinary_exception() ? Test::Failed : Test::Propagate; }

  // len(value), as str and bytes fields measure their values (exact strs and bytes have their
  // length in the object; no Python code runs for them).
  Test length_of(PyObject* value, uint64_t* length) {
    caller_code_ran |= !PyUnicode_CheckExact(value) && !PyBytes_CheckExact(value);
    const Py_ssize_t size = PyObject_Size(value);
    if (size < 0) return failed_by_exception();
    *length = static_cast<uint64_t>(size);
    return Test::Passed;
  }

  // str(value) as UTF-8 text; `holder` keeps the str alive while the view is read.
  Test str_text(PyObject* value, Ref* holder, std::string_view* text) {
    caller_code_ran = true;
    *holder = Ref::steal(PyObject_Str(value));
    if (!*holder) return failed_by_exception();
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(holder->get(), &size);
    if (!utf8) return failed_by_exception();
    *text = std::string_view(utf8, static_cast<size_t>(size));
    return Test::Passed;
  }

  // Whether value.isoformat() succeeds; its result is not looked at. An exact date, datetime or
  // time that the readers take cannot fail it, so no call is made for those.
  Test has_isoformat(PyObject* value) {
    if (exact::read_local_datetime(modules, value) || exact::read_date(modules, value) ||
        exact::read_time(modules, value)) {
      return Test::Passed;
    }
    caller_code_ran = true;
    return call_isoformat(value) ? Test::Passed : failed_by_exception();
  }

  Test test_int(PyObject* value, int64_t* out) {
    if (std::optional<int64_t> exact_value = exact::read_int(value)) {
      *out = *exact_value;
      return Test::Passed;
    }
    caller_code_ran = true;
    const long v = PyLong_AsLong(value);
    if (v == -1 && PyErr_Occurred()) return failed_by_exception();
    *out = v;
    return Test::Passed;
  }

  Test test_float(PyObject* value, double* out) {
    if (std::optional<double> exact_value = exact::read_float(value)) {
      *out = *exact_value;
      return Test::Passed;
    }
    caller_code_ran = true;
    const double v = PyFloat_AsDouble(value);
    if (v == -1.0 && PyErr_Occurred()) return failed_by_exception();
    *out = v;
    return Test::Passed;
  }

  Test test_decimal(PyObject* value, const FieldDescriptor& d, RawVerdict* out) {
    const auto* limits = std::get_if<DecimalConstraints>(&d.field_type.constraints);
    const bool limited = limits && (limits->max_digits || limits->decimal_places);
    if (std::optional<exact::DecimalText> read = exact::read_decimal(modules, value)) {
      if (limited) out->failed = measure_decimal(read->text, *limits);
      return Test::Passed;
    }
    Ref holder;
    std::string_view text;
    Test test = str_text(value, &holder, &text);
    if (test == Test::Passed && limited) out->failed = measure_decimal(text, *limits);
    return test;
  }

  static RuleSet measure_decimal(std::string_view text, const DecimalConstraints& limits) {
    const DecimalDigits counted = count_decimal_digits(text);
    return decimal_failures(counted.digits, counted.places, limits);
  }

  Test test_uuid(PyObject* value) {
    if (exact::read_uuid(modules, value)) return Test::Passed;  // its str() is the hyphenated form
    Ref holder;
    std::string_view text;
    Test test = str_text(value, &holder, &text);
    if (test != Test::Passed) return test;
    // The text forms are exactly those the UUID reader accepts.
    return parse_uuid(text).ok() ? Test::Passed : Test::Failed;
  }

  // The type test of `d`, then its constraints.
  Test run(PyObject* value, const FieldDescriptor& d, RawVerdict* out) {
    const auto& constraints = d.field_type.constraints;
    switch (d.field_type.type_code) {
      case TypeCode::Str: {
        Test test = length_of(value, &out->length);
        if (test != Test::Passed) return test;
        if (const auto* c = std::get_if<StrConstraints>(&constraints)) out->failed = str_failures(out->length, *c);
        return Test::Passed;
      }
      case TypeCode::Int: {
        int64_t v = 0;
        Test test = test_int(value, &v);
        if (test != Test::Passed) return test;
        if (const auto* c = std::get_if<IntConstraints>(&constraints)) out->failed = int_failures(v, *c);
        return Test::Passed;
      }
      case TypeCode::Float: {
        double v = 0;
        Test test = test_float(value, &v);
        if (test != Test::Passed) return test;
        if (const auto* c = std::get_if<FloatConstraints>(&constraints)) out->failed = float_failures(v, *c);
        return Test::Passed;
      }
      case TypeCode::Bool: return PyBool_Check(value) ? Test::Passed : Test::Failed;
      case TypeCode::Decimal: return test_decimal(value, d, out);
      case TypeCode::DateTime:
      case TypeCode::Date:
      case TypeCode::Time: return has_isoformat(value);
      case TypeCode::Uuid: return test_uuid(value);
      case TypeCode::List: return PyList_Check(value) ? Test::Passed : Test::Failed;
      case TypeCode::Dict: return PyDict_Check(value) ? Test::Passed : Test::Failed;
      case TypeCode::Bytes: {
        Test test = length_of(value, &out->length);
        if (test != Test::Passed) return test;
        if (const auto* c = std::get_if<BytesConstraints>(&constraints)) out->failed = bytes_failures(out->length, *c);
        return Test::Passed;
      }
    }
    return Test::Failed;
  }
};

}  // namespace

bool validate_raw_value(const exact::Modules& modules, PyObject* value, const FieldDescriptor& descriptor,
                        RawVerdict* verdict, bool* caller_code_ran) {
  Check check{modules};
  *verdict = RawVerdict{};
  const Test test = check.run(value, descriptor, verdict);
  *caller_code_ran |= check.caller_code_ran;
  if (test == Test::Propagate) return false;
  if (test == Test::Failed) *verdict = RawVerdict{.wrong_type = true};
  return true;
}

}  // namespace tevrin::core
