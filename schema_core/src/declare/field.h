// The Python class Field: one declared field, compiled at construction into a FieldType and
// the nullable/default flags. Immutable, holds no Python references.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/binding/python.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

struct FieldObject {
  PyObject_HEAD
  FieldType field_type;
  bool nullable;
  bool default_;
  std::atomic<int64_t> borrow_flag;
};

// The type object (borrowed), readied on first use; nullptr with the error pending on failure.
PyTypeObject* field_type_object();

// `obj` (borrowed) as a Field, or nullptr with the downcast TypeError naming "Field".
FieldObject* extract_field(PyObject* obj);

}  // namespace tevrin::core
