// Turning a CoreError into the Python exception that a caller raises.
#pragma once
#include <string>

#include "platform/binding/errors.h"
#include "platform/binding/python.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

// TypeError for TypeMismatch, ValueError for every other variant; str() of the exception is
// exactly core_error_display(error).
py::PendingPyErr core_error_to_pyerr(const CoreError& error);

using py::PendingPyErr;

}  // namespace tevrin::core
