// The straight roads of serialization, one per exact built-in type.
#include "schema_core/src/fast_serialize.h"

#include <datetime.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/uuid/uuid.h"

namespace tevrin::core {

using py::Ref;

namespace {

// ---- type objects found lazily ----------------------------------------------------------

// A module's attribute type, looked up only once the module has been imported by someone (a
// value of that type cannot exist before), and then kept for the life of the process.
class LazyType {
 public:
  LazyType(const char* module, const char* name) : module_(module), name_(name) {}
  PyTypeObject* get() {
    PyTypeObject* type = type_.load(std::memory_order_acquire);
    if (type) return type;
    Ref module = Ref::steal(PyImport_GetModule(Ref::steal(PyUnicode_FromString(module_)).get()));
    if (!module) {
      PyErr_Clear();
      return nullptr;
    }
    Ref attr = Ref::steal(PyObject_GetAttrString(module.get(), name_));
    if (!attr || !PyType_Check(attr.get())) {
      PyErr_Clear();
      return nullptr;
    }
    type = reinterpret_cast<PyTypeObject*>(attr.release());  // kept for the process
    PyTypeObject* expected = nullptr;
    if (!type_.compare_exchange_strong(expected, type)) {
      Py_DECREF(type);
      return expected;
    }
    return type;
  }

 private:
  const char* module_;
  const char* name_;
  std::atomic<PyTypeObject*> type_{nullptr};
};

LazyType g_decimal_type("decimal", "Decimal");
LazyType g_uuid_type("uuid", "UUID");

bool datetime_api_ready() {
  if (PyDateTimeAPI) return true;
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// ---- small helpers ----------------------------------------------------------------------

// True when the str can be encoded as UTF-8: only 2- and 4-byte strs can hold surrogates.
bool utf8_encodable(PyObject* str) {
  int kind = PyUnicode_KIND(str);
  if (kind == PyUnicode_1BYTE_KIND) return true;
  Py_ssize_t n = PyUnicode_GET_LENGTH(str);
  if (kind == PyUnicode_2BYTE_KIND) {
    const Py_UCS2* data = PyUnicode_2BYTE_DATA(str);
    return std::none_of(data, data + n, [](Py_UCS2 c) { return c >= 0xD800 && c <= 0xDFFF; });
  }
  const Py_UCS4* data = PyUnicode_4BYTE_DATA(str);
  return std::none_of(data, data + n, [](Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; });
}

Ref ascii_to_py(const char* text, size_t n) {
  Ref out = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(n), 127));
  if (out) std::memcpy(PyUnicode_1BYTE_DATA(out.get()), text, n);
  return out;
}

Time time_of(uint8_t hour, uint8_t minute, uint8_t second, int microsecond) {
  return Time{hour, minute, second, static_cast<uint32_t>(microsecond) * 1000u};
}

// ---- per type ---------------------------------------------------------------------------

// True for "-?digits(.digits)?" of at most 28 digits in all (so below 2**96 and at most 28
// places) that is not a negative zero: reading such text and writing it again gives it back.
bool is_plain_decimal_text(std::string_view text) {
  size_t i = 0;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  size_t digits = 0;
  bool point = false;
  bool nonzero = false;
  size_t start = i;
  if (text.size() > start + 1 && text[start] == '0' && text[start + 1] != '.') return false;  // "007"
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      nonzero |= c != '0';
    } else if (c == '.' && !point && i > start && i + 1 < text.size()) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0 && digits <= 28 && !(negative && !nonzero);
}

FastResult fast_decimal(PyObject* value, Ref* out) {
  PyTypeObject* type = g_decimal_type.get();
  if (!type || Py_TYPE(value) != type) return FastResult::Declined;
  Ref text = Ref::steal(PyObject_Str(value));  // the C implementation: no Python code runs
  if (!text || !PyUnicode_IS_ASCII(text.get())) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  std::string_view digits(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(text.get())),
                          static_cast<size_t>(PyUnicode_GET_LENGTH(text.get())));
  if (is_plain_decimal_text(digits)) {
    *out = std::move(text);  // already the text the parse and format would give back
    return FastResult::Done;
  }
  DecimalResult parsed = parse_decimal_exact(digits);
  if (!parsed.ok()) return FastResult::Declined;
  char buf[kDecimalTextMax];
  size_t n = format_decimal(parsed.value, buf);
  // Most Decimals print in the plain form already; then their own text is the result.
  if (n == digits.size() && std::memcmp(buf, digits.data(), n) == 0) {
    *out = std::move(text);
  } else {
    *out = ascii_to_py(buf, n);
  }
  return *out ? FastResult::Done : FastResult::Declined;
}

// The offset of a datetime.timezone in whole minutes, as seconds; nullopt when it has seconds
// or microseconds. timezone objects are immutable, so a few recent answers are remembered per
// thread (holding a reference keeps the remembered pointer from being reused).
std::optional<int32_t> fixed_offset_seconds(PyObject* tz) {
  struct Entry {
    PyObject* tz = nullptr;
    int32_t seconds = 0;
  };
  thread_local Entry cache[4];
  thread_local unsigned next = 0;
  for (const Entry& e : cache) {
    if (e.tz == tz) return e.seconds;
  }
  static PyObject* name = PyUnicode_InternFromString("utcoffset");
  if (!name) {
    PyErr_Clear();
    return std::nullopt;
  }
  PyObject* args[] = {tz, Py_None};
  Ref offset = Ref::steal(PyObject_VectorcallMethod(name, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  if (!offset || !PyDelta_Check(offset.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  int64_t seconds = int64_t{PyDateTime_DELTA_GET_DAYS(offset.get())} * 86400 + PyDateTime_DELTA_GET_SECONDS(offset.get());
  if (PyDateTime_DELTA_GET_MICROSECONDS(offset.get()) != 0 || seconds % 60 != 0) return std::nullopt;
  Entry& slot = cache[next++ % 4];
  Py_XDECREF(slot.tz);
  slot.tz = Py_NewRef(tz);
  slot.seconds = static_cast<int32_t>(seconds);
  return slot.seconds;
}

FastResult fast_datetime(PyObject* value, Ref* out) {
  if (!datetime_api_ready() || !PyDateTime_CheckExact(value)) return FastResult::Declined;
  DateTime local{Date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
                      static_cast<uint8_t>(PyDateTime_GET_DAY(value))},
                 time_of(static_cast<uint8_t>(PyDateTime_DATE_GET_HOUR(value)),
                         static_cast<uint8_t>(PyDateTime_DATE_GET_MINUTE(value)),
                         static_cast<uint8_t>(PyDateTime_DATE_GET_SECOND(value)),
                         PyDateTime_DATE_GET_MICROSECOND(value))};
  PyObject* tz = PyDateTime_DATE_GET_TZINFO(value);  // borrowed
  DateTime utc = local;
  if (tz != Py_None && tz != PyDateTime_TimeZone_UTC) {
    // Fixed-offset zones only: their utcoffset() is C code. Offsets with seconds make
    // isoformat() write text the reader refuses, so they take the general road and its error.
    if (Py_TYPE(tz) != Py_TYPE(PyDateTime_TimeZone_UTC)) return FastResult::Declined;
    std::optional<int32_t> seconds = fixed_offset_seconds(tz);
    if (!seconds) return FastResult::Declined;
    DateTimeResult<DateTime> shifted = shift_to_utc(local, *seconds);
    if (!shifted.ok()) return FastResult::Declined;
    utc = shifted.value;
  }
  char buf[kRfc3339TextMax];
  size_t n = format_rfc3339_utc(utc, buf);
  *out = ascii_to_py(buf, n);
  return *out ? FastResult::Done : FastResult::Declined;
}

FastResult fast_date(PyObject* value, Ref* out) {
  if (!datetime_api_ready() || !PyDate_CheckExact(value)) return FastResult::Declined;
  Date date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
            static_cast<uint8_t>(PyDateTime_GET_DAY(value))};
  char buf[kDateTextMax];
  size_t n = format_date(date, buf);
  *out = ascii_to_py(buf, n);
  return *out ? FastResult::Done : FastResult::Declined;
}

FastResult fast_time(PyObject* value, Ref* out) {
  if (!datetime_api_ready() || !PyTime_CheckExact(value)) return FastResult::Declined;
  if (PyDateTime_TIME_GET_TZINFO(value) != Py_None) return FastResult::Declined;  // the reader refuses offsets
  Time time = time_of(static_cast<uint8_t>(PyDateTime_TIME_GET_HOUR(value)),
                      static_cast<uint8_t>(PyDateTime_TIME_GET_MINUTE(value)),
                      static_cast<uint8_t>(PyDateTime_TIME_GET_SECOND(value)), PyDateTime_TIME_GET_MICROSECOND(value));
  char buf[kTimeTextMax];
  size_t n = format_time(time, buf);
  *out = ascii_to_py(buf, n);
  return *out ? FastResult::Done : FastResult::Declined;
}

FastResult fast_uuid(PyObject* value, Ref* out) {
  PyTypeObject* type = g_uuid_type.get();
  if (!type || Py_TYPE(value) != type) return FastResult::Declined;
  // str(uuid) is the hex of its `int` slot; read the slot instead of running UUID.__str__.
  static PyObject* int_name = PyUnicode_InternFromString("int");
  Ref number = Ref::steal(int_name ? PyObject_GetAttr(value, int_name) : nullptr);
  if (!number || !PyLong_CheckExact(number.get())) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  Uuid uuid;
  Py_ssize_t needed = PyLong_AsNativeBytes(number.get(), uuid.bytes.data(), 16,
                                           Py_ASNATIVEBYTES_BIG_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER |
                                               Py_ASNATIVEBYTES_REJECT_NEGATIVE);
  if (needed < 0 || needed > 16) {
    PyErr_Clear();
    return FastResult::Declined;
  }
  char buf[kUuidTextSize];
  size_t n = format_uuid(uuid, buf);
  *out = ascii_to_py(buf, n);
  return *out ? FastResult::Done : FastResult::Declined;
}

FastResult fast_bytes(PyObject* value, Ref* out) {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_CheckExact(value)) {
    data = PyBytes_AS_STRING(value);
    size = PyBytes_GET_SIZE(value);
  } else if (PyByteArray_CheckExact(value)) {
    data = PyByteArray_AS_STRING(value);
    size = PyByteArray_GET_SIZE(value);
  } else {
    return FastResult::Declined;
  }
  size_t encoded = base64_encoded_size(static_cast<size_t>(size));
  *out = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(encoded), 127));
  if (!*out) return FastResult::Declined;
  base64_encode(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size),
                reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(out->get())));
  return FastResult::Done;
}

// ---- JSON trees -------------------------------------------------------------------------

// A copy of a tree of exact dicts, lists, tuples, strs, ints, floats, bools and None, equal to
// what json.dumps and reading the text back give. Returns an empty Ref, with no exception
// pending, for anything else: the general road then reproduces both result and error.
Ref json_copy(PyObject* value, unsigned depth);

Ref json_copy_list(PyObject* seq, unsigned depth) {
  if (depth > kJsonMaxDepth) return Ref();
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
  PyObject** items = PySequence_Fast_ITEMS(seq);
  Ref list = Ref::steal(PyList_New(n));
  if (!list) {
    PyErr_Clear();
    return Ref();
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = json_copy(items[i], depth);
    if (!item) return Ref();
    PyList_SET_ITEM(list.get(), i, item.release());
  }
  return list;
}

Ref json_copy_dict(PyObject* dict, unsigned depth) {
  if (depth > kJsonMaxDepth) return Ref();
  struct Entry {
    PyObject* key;  // borrowed from the dict, which the caller keeps alive
    Ref value;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(PyDict_GET_SIZE(dict)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(dict, &pos, &key, &item)) {
    if (!PyUnicode_CheckExact(key) || !utf8_encodable(key)) return Ref();
    Ref copy = json_copy(item, depth);
    if (!copy) return Ref();
    entries.push_back(Entry{key, std::move(copy)});
  }
  // Code-point order of strs is the byte order of their UTF-8 text.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return PyUnicode_Compare(a.key, b.key) < 0; });
  Ref out = Ref::steal(PyDict_New());
  if (!out) {
    PyErr_Clear();
    return Ref();
  }
  for (Entry& e : entries) {
    if (PyDict_SetItem(out.get(), e.key, e.value.get()) < 0) {
      PyErr_Clear();
      return Ref();
    }
  }
  return out;
}

Ref json_copy(PyObject* value, unsigned depth) {
  if (value == Py_None || value == Py_True || value == Py_False) return Ref::borrow(value);
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyUnicode_Type) return utf8_encodable(value) ? Ref::borrow(value) : Ref();
  if (type == &PyLong_Type) {
    // The model holds -2**63 .. 2**64-1 exactly; beyond that the text reads back as a float.
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0) return Ref::borrow(value);
    if (overflow > 0) {
      PyLong_AsUnsignedLongLong(value);
      if (!PyErr_Occurred()) return Ref::borrow(value);
    }
    PyErr_Clear();
    return Ref();
  }
  if (type == &PyFloat_Type) return std::isfinite(PyFloat_AS_DOUBLE(value)) ? Ref::borrow(value) : Ref();
  if (type == &PyList_Type || type == &PyTuple_Type) {
    Ref out;
    Py_BEGIN_CRITICAL_SECTION(value);
    out = json_copy_list(value, depth + 1);
    Py_END_CRITICAL_SECTION();
    return out;
  }
  if (type == &PyDict_Type) {
    Ref out;
    Py_BEGIN_CRITICAL_SECTION(value);
    out = json_copy_dict(value, depth + 1);
    Py_END_CRITICAL_SECTION();
    return out;
  }
  return Ref();
}

}  // namespace

FastResult fast_serialize_value(PyObject* value, TypeCode code, Ref* out, double* non_finite) {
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
    case TypeCode::Float:
      if (type == &PyFloat_Type) {
        double v = PyFloat_AS_DOUBLE(value);
        if (!std::isfinite(v)) {
          *non_finite = v;
          return FastResult::NonFinite;
        }
        *out = Ref::borrow(value);
        return FastResult::Done;
      }
      return FastResult::Declined;
    case TypeCode::Bool:
      if (value != Py_True && value != Py_False) return FastResult::Declined;
      *out = Ref::borrow(value);
      return FastResult::Done;
    case TypeCode::Decimal: return fast_decimal(value, out);
    case TypeCode::DateTime: return fast_datetime(value, out);
    case TypeCode::Date: return fast_date(value, out);
    case TypeCode::Time: return fast_time(value, out);
    case TypeCode::Uuid: return fast_uuid(value, out);
    case TypeCode::List:
    case TypeCode::Dict:
      *out = json_copy(value, 0);
      return *out ? FastResult::Done : FastResult::Declined;
    case TypeCode::Bytes: return fast_bytes(value, out);
  }
  return FastResult::Declined;
}

}  // namespace tevrin::core
