// The exact readers: one per built-in type that a field can hold (str, int, float, bool,
// Decimal, datetime, date, time, UUID, bytes, JSON tree). Each answers, for a value of exactly
// that type, "what is it?" in native form, the same answer the general road (str(),
// isoformat(), json.dumps and the text readers) would reach; for anything else (a subclass,
// an aware time, a time zone other than a fixed offset, text that could not be read back, ...)
// it declines: std::nullopt, false or an empty Ref, with no exception pending. A road that is
// declined takes the general road, which gives the result or raises the error.
//
// How to use them (every fast road does the same):
//   1. Take the module facts before borrowing any value of the record:
//          exact::Modules modules = exact::Modules::take(needs);
//      `needs` holds the ModuleNeed bits of the kinds the fields may hold. Taking them looks
//      into sys.modules and module dicts, which can run the caller's code (a colliding key's
//      __eq__); nothing else here does.
//   2. Call the readers with a value you hold a reference to (they borrow it). No reader runs
//      Python code, so values borrowed between step 1 and the use stay valid; still, hold your
//      own reference to anything you read while the caller's code may run.
//   3. When the caller's code has run (a value took the general road), take the facts again
//      before reading on: that code may have imported, replaced or patched a module.
// Every reader needs the interpreter lock. Results that view a value (a str's text, bytes)
// are valid while that value is alive and unchanged.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/uuid/uuid.h"

namespace tevrin::exact {

// ---- module facts ----------------------------------------------------------------------------

// The modules whose types the readers recognise.
enum ModuleNeed : uint8_t { kNeedDateTime = 1, kNeedDecimal = 2, kNeedUuid = 4, kNeedJson = 8, kNeedBase64 = 16 };

struct Modules {
  PyTypeObject* decimal_type = nullptr;  // _decimal.Decimal (kept for the process), or null
  PyTypeObject* uuid_type = nullptr;     // uuid.UUID (kept for the process), or null
  bool datetime = false;                 // the datetime C API is at hand
  bool json_own = false;                 // json.dumps is json's own, unchanged
  bool base64_own = false;               // base64.b64encode is base64's own, unchanged

  // Looks up what `needs` (ModuleNeed bits) asks for; the rest stays unknown, and its readers
  // decline. May run the caller's code; never leaves an exception pending (a fault of ours
  // coming back through that code is resumed: it throws).
  static Modules take(uint8_t needs);
};

// Remembers the library functions whose results the readers compute natively (base64.b64encode,
// uuid.UUID.__str__, json.dumps), importing their modules first; a reader takes its native road
// only while the function in place is that same object, unchanged. A function is remembered
// only when it is the library's own definition, from its module's file; one the caller
// installed before our import is not, and its readers decline for as long as nothing is
// remembered. Called by the modules' execution slots; a module that cannot be imported leaves
// its readers declining, and no exception pending.
void remember_own_functions();

// ---- str, int, float, bool, bytes --------------------------------------------------------------

// True when the str (borrowed, any str) can be encoded as UTF-8: only 2- and 4-byte strs can
// hold surrogates, so a 1-byte str is answered here and the wider ones are searched (by
// wide_str_utf8_encodable, for 2- and 4-byte strs only).
bool wide_str_utf8_encodable(PyObject* str);
inline bool utf8_encodable(PyObject* str) {
  return PyUnicode_KIND(str) == PyUnicode_1BYTE_KIND || wide_str_utf8_encodable(str);
}

// An exact str that UTF-8 can encode.
inline bool read_str(PyObject* value) { return PyUnicode_CheckExact(value) && utf8_encodable(value); }

// The UTF-8 text of a str that read_str accepted (cached in the str). False with the
// MemoryError pending when the text cannot be made.
bool str_utf8(PyObject* str, std::string_view* text);

// read_int's road for an exact int of more than one digit.
std::optional<int64_t> read_int_slow(PyObject* value);

// An exact int within the signed 64-bit range.
inline std::optional<int64_t> read_int(PyObject* value) {
  if (!PyLong_CheckExact(value)) return std::nullopt;
  // One digit or none: the value is at hand without a call.
  if (PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(value))) {
    return static_cast<int64_t>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(value)));
  }
  return read_int_slow(value);
}

// An exact float, NaN and the infinities included.
inline std::optional<double> read_float(PyObject* value) {
  if (!PyFloat_CheckExact(value)) return std::nullopt;
  return PyFloat_AS_DOUBLE(value);
}

// True or False themselves.
inline std::optional<bool> read_bool(PyObject* value) {
  if (value != Py_True && value != Py_False) return std::nullopt;
  return value == Py_True;
}

// The contents of an exact bytes or bytearray.
inline std::optional<std::string_view> read_bytes(PyObject* value) {
  if (PyBytes_CheckExact(value)) {
    return std::string_view(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
  }
  if (PyByteArray_CheckExact(value)) {
    return std::string_view(PyByteArray_AS_STRING(value), static_cast<size_t>(PyByteArray_GET_SIZE(value)));
  }
  return std::nullopt;
}

// ---- Decimal ---------------------------------------------------------------------------------

// An exact decimal.Decimal of the C implementation, by its str().
struct DecimalText {
  py::Ref str;            // the str() (new reference), which `text` views
  std::string_view text;  // ASCII
  // "-?digits(.digits)?" of at most 28 digits and not a negative zero: reading the text
  // exactly and writing it again gives it back unchanged, so `str` is already the serialized
  // form and the measures can be counted on the text.
  bool plain = false;
};
std::optional<DecimalText> read_decimal(const Modules& modules, PyObject* value);

// Whether text is plain in the sense above.
bool is_plain_decimal_text(std::string_view text);

// The value that decimal_value(read_decimal(...)) gives for an exact Decimal, read from the C
// implementation's object storage without making its str(). That storage is the interpreter's
// private business, so it is read only once check_decimal_storage() has trusted it; otherwise,
// for any other type (subclasses included) and wherever the text would not read, nullopt, and
// read_decimal decides. Needs no module facts and runs no Python code.
std::optional<Decimal> read_decimal_storage(PyObject* value);

// Reads a table of values (signs, zeros, exponents, word boundaries and the largest
// coefficients, too many places, NaNs and infinities, and a quotient of each) both from the
// storage and through str() and the exact text reader, and trusts the storage only when every
// pair agrees. Called by the modules' execution slots; a decimal module that cannot be
// imported, or any failure on the way, leaves the storage untrusted and no exception pending.
void check_decimal_storage();

// The value a DecimalText stands for, as the exact text reader reads it; nullopt for text
// it refuses (NaN, too many digits, ...).
std::optional<Decimal> decimal_value(const DecimalText& read);

// ---- datetime, date, time ----------------------------------------------------------------------

// An exact datetime.datetime as its UTC date-time: naive ones taken as UTC, aware ones only
// with UTC or a fixed offset in whole minutes.
std::optional<DateTime> read_datetime(const Modules& modules, PyObject* value);
// The same datetimes as written: the local date-time and, for an aware one, its offset east
// of UTC (what isoformat() writes after the time).
struct LocalDateTime {
  DateTime local;
  std::optional<int32_t> offset_seconds;  // none for a naive datetime
};
std::optional<LocalDateTime> read_local_datetime(const Modules& modules, PyObject* value);
// An exact datetime.date.
std::optional<Date> read_date(const Modules& modules, PyObject* value);
// An exact, naive datetime.time.
std::optional<Time> read_time(const Modules& modules, PyObject* value);

// ---- UUID --------------------------------------------------------------------------------------

// An exact uuid.UUID whose class is unchanged, from its `int` slot (what its str() writes).
std::optional<Uuid> read_uuid(const Modules& modules, PyObject* value);
// Whether read_uuid would read `value`, without reading it.
bool is_uuid(const Modules& modules, PyObject* value);

// ---- JSON tree ---------------------------------------------------------------------------------

// A tree of exact dicts with str keys, lists, tuples, strs, ints within -2**63..2**64-1,
// finite floats, bools and None, at most 127 containers deep, while json.dumps is json's
// own: json.dumps writes it and the JSON reader reads it back without loss.
enum class JsonShape { Declined, Array, Object, Scalar };
JsonShape json_shape(const Modules& modules, PyObject* value);

// A copy of such a tree (new reference) as json.dumps and reading back give it: tuples become
// lists, dict keys are sorted. Empty, no exception pending, for anything else.
py::Ref json_copy(const Modules& modules, PyObject* value);

}  // namespace tevrin::exact
