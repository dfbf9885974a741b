// Turning a CoreError into the Python exception that a caller raises.
#pragma once
#include <string>

#include "platform/binding/python.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// A Python exception in waiting: the type and the text are fixed now, the exception object is
// made only by raise().
struct PendingPyErr {
  PyObject* type;  // borrowed (a built-in exception type)
  std::string text;

  // Sets the exception; returns nullptr so a body can `return err.raise();`.
  std::nullptr_t raise() const noexcept;
};

// TypeError for TypeMismatch, ValueError for every other variant; str() of the exception is
// exactly core_error_display(error).
PendingPyErr core_error_to_pyerr(const CoreError& error);

}  // namespace tevrin::core
