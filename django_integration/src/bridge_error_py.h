// Where the Django integration meets Python exceptions: a BridgeError becomes the exception a
// caller raises, and a Python exception becomes the text that a message quotes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "django_integration/src/records.h"
#include "platform/binding/errors.h"
#include "platform/binding/python.h"
#include "platform/text/format.h"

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

// "{qualified type name}: {str(exc)}", lone surrogates shown as U+FFFD; when str() raises an
// Exception, "<exception str() failed>" after the ": " instead (that error is discarded). When
// str() raises an interrupt (an exception outside Exception), nothing: it stays pending.
// `exc` borrowed.
std::optional<std::string> exception_text(PyObject* exc);

// Takes the pending exception and returns its exception_text. An interrupt is never quoted: it
// stays pending and nothing is returned. Our own fault coming back through Python code is
// resumed instead (it throws), as everywhere in the binding layer.
std::optional<std::string> take_exception_text();

// BridgeError::python of `tmpl` filled with take_exception_text(), or PythonPending when the
// pending exception is an interrupt, which travels on unchanged.
template <class T>
BridgeResult<T> python_error_quoting(std::string_view tmpl) {
  std::optional<std::string> quoted = take_exception_text();
  if (!quoted) return PythonPending{};
  return BridgeError::python(text::format(tmpl, *quoted));
}

}  // namespace tevrin::django
