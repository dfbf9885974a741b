// Reading one field of a Python record into a FieldValue: the raw read (a dict's own storage,
// or an attribute) and the conversion by type code. Runs with the interpreter lock held and may
// run the caller's Python code (attribute access, __str__, isoformat(), json.dumps).
#pragma once
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/datetime/datetime.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

enum class RawRead { Present, Missing, Error };

// The raw value under `key` (a borrowed str): for a dict (or subclass) from its own storage,
// else by attribute. An attribute lookup that raises an Exception counts as missing; any other
// BaseException (KeyboardInterrupt, SystemExit, our fault) is left pending as Error.
RawRead read_raw_value(PyObject* record, PyObject* key, py::Ref* out);

// Converts a present raw value (borrowed, not None) by the descriptor's type code. Returns
// false with a Python exception pending (core errors are raised on the spot).
bool convert_field_value(PyObject* value, const FieldDescriptor& descriptor, FieldValue* out);

// The whole of one field: read, Null handling (nullable or default), conversion.
bool extract_field_value(PyObject* record, PyObject* key, const FieldDescriptor& descriptor, FieldValue* out);

// Raises "field '{}' is required but was null"; returns false.
bool raise_null_field(const FieldDescriptor& descriptor);

// value.isoformat() (new reference; empty with the exception pending).
py::Ref call_isoformat(PyObject* value);

// "%Y-%m-%dT%H:%M:%S%.f", then "%Y-%m-%dT%H:%M:%S"; the error is that of the second attempt.
DateTimeResult<DateTime> parse_naive_datetime(std::string_view text);

// The TypeMismatch of a failed conversion: `expected` and "{prefix}{detail}" as `got`.
enum class MismatchKind { Decimal, DateTime, Date, Time, Uuid, Json };
CoreError type_mismatch_error(const FieldDescriptor& descriptor, MismatchKind kind, std::string_view detail);

}  // namespace tevrin::core
