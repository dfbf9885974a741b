// Reading values of the exact built-in types straight through the C API, for the straight
// roads of serialize and validate. Every reader runs none of the caller's Python code and
// declines (std::nullopt / an empty result, no exception pending) whatever it cannot read
// exactly as the general road would: subclasses, time zones other than fixed offsets, offsets
// with seconds, aware times, and so on. The general road then gives the result or the error.
#pragma once
#include <optional>
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/datetime/datetime.h"
#include "platform/uuid/uuid.h"

namespace tevrin::core {

// True when the str can be encoded as UTF-8: only 2- and 4-byte strs can hold surrogates.
bool utf8_encodable(PyObject* str);

// An exact datetime.datetime as its UTC date-time (naive ones taken as UTC).
std::optional<DateTime> read_exact_datetime(PyObject* value);
// An exact datetime.date.
std::optional<Date> read_exact_date(PyObject* value);
// An exact, naive datetime.time.
std::optional<Time> read_exact_time(PyObject* value);
// An exact uuid.UUID, from its `int` slot (what its str() is written from).
std::optional<Uuid> read_exact_uuid(PyObject* value);
// Whether read_exact_uuid would read `value` (borrowed), without reading it.
bool is_exact_uuid(PyObject* value);

// For an exact decimal.Decimal, its str() (new reference) with `*text` viewing its ASCII text;
// an empty Ref otherwise.
py::Ref exact_decimal_text(PyObject* value, std::string_view* text);

// True for "-?digits(.digits)?" of at most 28 digits that is not a negative zero: reading such
// text exactly and writing it again gives it back unchanged.
bool is_plain_decimal_text(std::string_view text);

// A tree of exact dicts with str keys, lists, tuples, strs, ints within -2**63..2**64-1,
// finite floats, bools and None, at most 127 containers deep: json.dumps writes it and the
// JSON reader reads it back without loss.
enum class JsonShape { Declined, Array, Object, Scalar };
JsonShape json_tree_shape(PyObject* value);

// A copy of such a tree, as json.dumps and reading back give it (tuples become lists, dict
// keys sorted); an empty Ref, no exception pending, for anything else.
py::Ref json_tree_copy(PyObject* value);

}  // namespace tevrin::core
