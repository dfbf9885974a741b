// The raw-value rules of validate_many: a dict item's value is checked where it stands, on its
// Python value, without being converted to a FieldValue. A failed type test is an error entry,
// not an exception; the constraints are then those of the validation engine.
#pragma once
#include <cstdint>

#include "platform/binding/python.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::core {

// What the raw-value rules find for one value: a failed type test, or the constraints that
// fail (with the measured length, for the rules whose texts show it).
struct RawVerdict {
  bool wrong_type = false;
  RuleSet failed = 0;
  uint64_t length = 0;
};

// Checks `value` (borrowed; present and not None) against the descriptor's type and
// constraints; nullable and default are not looked at. An Exception raised while testing the
// value (by its __len__, __index__, __float__, __str__ or isoformat()) is dropped and counts
// as a failed type test. Returns false only for an exception that must travel on: one that
// derives from BaseException alone stays pending, and our own fault is resumed (thrown).
// Exact values are read by the exact readers under `modules`; `*caller_code_ran` is set when
// the test went through a Python operation instead, after which the caller takes the module
// facts again.
bool validate_raw_value(const exact::Modules& modules, PyObject* value, const FieldDescriptor& descriptor,
                        RawVerdict* verdict, bool* caller_code_ran);

}  // namespace tevrin::core
