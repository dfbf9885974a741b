// BridgeError to Python exception, and the exception text quoted by this subsystem's messages.
#include "django_integration/src/bridge_error_py.h"

#include "django_integration/src/messages.h"
#include "platform/binding/errors.h"
#include "platform/binding/lossy_text.h"
#include "platform/binding/messages.h"
#include "platform/binding/ref.h"
#include "platform/text/format.h"

namespace tevrin::django {

// Failures cross here in both directions: a BridgeError becomes an exception still to be raised,
// and a pending exception becomes text. take_exception_text hands exception_text only what derives
// from Exception. An empty optional from either means that an exception is still pending, so the
// caller must return without raising another.
py::PendingPyErr bridge_error_to_pyerr(BridgeError&& error) {
  BridgeError taken = std::move(error);
  PyObject* type =
      std::holds_alternative<BridgeError::TypeConversion>(taken.v) ? PyExc_TypeError : PyExc_ValueError;
  return py::PendingPyErr{type, bridge_error_display(taken)};
}

std::optional<std::string> exception_text(PyObject* exc) {
  std::string type_name = py::qualified_type_name(Py_TYPE(exc));
  py::Ref str = py::Ref::steal(PyObject_Str(exc));
  if (!str) {
    if (!py::discard_ordinary_exception()) return std::nullopt;
    return text::format(msg::kExceptionText, type_name, msg::kExceptionStrFailed);
  }
  return text::format(msg::kExceptionText, type_name, py::to_text_lossy(str.get()));
}

std::optional<std::string> take_exception_text() {
  py::Ref exc = py::fetch_exception();
  if (!exc) return text::format(msg::kExceptionText, msg::kNoPendingExceptionType, py::msg::kNoExceptionSet);
  if (!PyObject_TypeCheck(exc.get(), reinterpret_cast<PyTypeObject*>(PyExc_Exception))) {
    // Fetching cleared the pending state, so the interrupt has to be put back. The call steals a
    // reference, which release() gives up.
    PyErr_SetRaisedException(exc.release());
    return std::nullopt;
  }
  return exception_text(exc.get());
}

}  // namespace tevrin::django
