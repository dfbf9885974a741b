// CoreError to Python exception: TypeMismatch is a TypeError, everything else a ValueError.
#include "schema_core/src/declare/core_error_py.h"

#include "platform/binding/errors.h"

namespace tevrin::core {

py::PendingPyErr core_error_to_pyerr(const CoreError& error) {
  PyObject* type = std::holds_alternative<TypeMismatchError>(error.v) ? PyExc_TypeError : PyExc_ValueError;
  return py::PendingPyErr{type, core_error_display(error)};
}

}  // namespace tevrin::core
