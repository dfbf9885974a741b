// Reading values of the exact built-in types straight through the C API, for the straight
// roads of serialize and validate. Every reader runs none of the caller's Python code and
// declines (std::nullopt / an empty result, no exception pending) whatever it cannot read
// exactly as the general road would: subclasses, time zones other than fixed offsets, offsets
// with seconds, aware times, and so on. The general road then gives the result or the error.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/datetime/datetime.h"
#include "platform/uuid/uuid.h"

namespace tevrin::core {

// The modules whose types the readers below recognise, by the kinds a schema holds.
enum ModuleNeed : uint8_t { kNeedDateTime = 1, kNeedDecimal = 2, kNeedUuid = 4, kNeedJson = 8 };

// What the readers need to know of the modules they stand in for, taken once before a
// record's values are read: finding it looks into sys.modules and module dicts, which can run
// the caller's code (a key's __eq__), so it is done before any value is borrowed, and the
// readers themselves never look anything up. Caller code that runs later may change what it
// says: take it again before reading on.
struct ExactModules {
  PyTypeObject* decimal_type = nullptr;  // _decimal.Decimal (kept for the process), or null
  PyTypeObject* uuid_type = nullptr;     // uuid.UUID (kept for the process), or null
  bool datetime = false;                 // the datetime C API is at hand
  bool json_own = false;                 // json.dumps is json's own

  // Looks up what `needs` (ModuleNeed bits) asks for; the rest stays unknown (declined).
  static ExactModules take(uint8_t needs);
};

// True when the str can be encoded as UTF-8: only 2- and 4-byte strs can hold surrogates.
bool utf8_encodable(PyObject* str);

// An exact datetime.datetime as its UTC date-time (naive ones taken as UTC).
std::optional<DateTime> read_exact_datetime(const ExactModules& modules, PyObject* value);
// An exact datetime.date.
std::optional<Date> read_exact_date(const ExactModules& modules, PyObject* value);
// An exact, naive datetime.time.
std::optional<Time> read_exact_time(const ExactModules& modules, PyObject* value);
// An exact uuid.UUID, from its `int` slot (what its str() is written from).
std::optional<Uuid> read_exact_uuid(const ExactModules& modules, PyObject* value);
// Whether read_exact_uuid would read `value` (borrowed), without reading it.
bool is_exact_uuid(const ExactModules& modules, PyObject* value);

// For an exact decimal.Decimal, its str() (new reference) with `*text` viewing its ASCII text;
// an empty Ref otherwise.
py::Ref exact_decimal_text(const ExactModules& modules, PyObject* value, std::string_view* text);

// True for "-?digits(.digits)?" of at most 28 digits that is not a negative zero: reading such
// text exactly and writing it again gives it back unchanged.
bool is_plain_decimal_text(std::string_view text);

// A tree of exact dicts with str keys, lists, tuples, strs, ints within -2**63..2**64-1,
// finite floats, bools and None, at most 127 containers deep: json.dumps writes it and the
// JSON reader reads it back without loss.
enum class JsonShape { Declined, Array, Object, Scalar };
JsonShape json_tree_shape(const ExactModules& modules, PyObject* value);

// A copy of such a tree, as json.dumps and reading back give it (tuples become lists, dict
// keys sorted); an empty Ref, no exception pending, for anything else.
py::Ref json_tree_copy(const ExactModules& modules, PyObject* value);

}  // namespace tevrin::core
