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

// "{qualified type name}: {str(exc)}", lone surrogates shown as U+FFFD; when str() raises,
// "<exception str() failed>" after the ": " instead (that error is discarded). `exc` borrowed.
std::string exception_text(PyObject* exc);

// Takes the pending exception and returns its exception_text. Our own fault coming back
// through Python code is resumed instead (it throws), as everywhere in the binding layer.
std::string take_exception_text();

}  // namespace tevrin::django
