// Where the Django integration meets Python exceptions: a BridgeError becomes the exception a
// caller raises, and a Python exception becomes the text that a message quotes.
#pragma once
#include <string>

#include "django_integration/src/records.h"
#include "platform/binding/errors.h"
#include "platform/binding/python.h"

namespace tevrin::django {

// TypeError for TypeConversion, ValueError for every other variant; the exception's only
// argument is bridge_error_display(error). Consumes the error.
py::PendingPyErr bridge_error_to_pyerr(BridgeError&& error);

// Raises the failure of `result` (not ok): its BridgeError as bridge_error_to_pyerr makes it,
// or nothing for a pending exception, which is already set. Returns nullptr.
template <class T>
std::nullptr_t raise_failure(BridgeResult<T>& result) {
  if (result.pending()) return nullptr;
  return bridge_error_to_pyerr(std::move(result.error())).raise();
}

// "{qualified type name}: {str(exc)}", lone surrogates shown as U+FFFD; when str() raises,
// "<exception str() failed>" after the ": " instead (that error is discarded). `exc` borrowed.
std::string exception_text(PyObject* exc);

// Takes the pending exception and returns its exception_text. Our own fault coming back
// through Python code is resumed instead (it throws), as everywhere in the binding layer.
std::string take_exception_text();

}  // namespace tevrin::django
