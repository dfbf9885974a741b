// A field's value as a typed FieldValue straight from the exact readers (platform/exact): for
// the roads that need the native value itself (the engine's checks on the pool, conversions
// of whole lists). The value is the one convert_field_value would give for the same value.
#pragma once
#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

enum class ExactRead {
  Done,      // *out holds the value
  Declined,  // not a value the readers take: nothing done, no exception pending
  Failed,    // the value was taken but could not be copied out (MemoryError pending)
};

// `value` (borrowed) is present and not None. JSON fields keep only the shape of the value
// (an empty array, an empty object or null), which is all the engine checks. Runs no Python
// code.
ExactRead exact_field_value(const exact::Modules& modules, PyObject* value, TypeCode code, FieldValue* out);

}  // namespace tevrin::core
