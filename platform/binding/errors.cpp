// Exception raising and fault plumbing shared by every entry point of both modules.
#include "platform/binding/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "platform/binding/messages.h"
#include "platform/binding/names.h"
#include "platform/fault/fault.h"
#include "platform/text/format.h"

namespace tevrin::py {

namespace {
// Set once, when the fault exception class is first needed; kept for the process.
std::atomic<PyObject*> g_fault_type{nullptr};

// Whether `exc` (borrowed) is an instance of our fault exception class.
bool is_fault_instance(PyObject* exc) {
  PyObject* fault_type = g_fault_type.load(std::memory_order_acquire);
  return fault_type && PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject*>(fault_type));
}
}  // namespace

std::nullptr_t PendingPyErr::raise() const noexcept { return set_error(type, text); }

std::nullptr_t set_error(PyObject* type, std::string_view message) noexcept {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text) {
    PyErr_SetObject(type, text);
    Py_DECREF(text);
  }
  return nullptr;
}

std::string qualified_type_name(PyTypeObject* type) {
  Ref name = Ref::steal(PyType_GetQualName(type));
  if (name) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (utf8) return std::string(utf8, static_cast<size_t>(size));
  }
  PyErr_Clear();
  return std::string(msg::kUnknownTypeName);
}

std::nullptr_t set_downcast_error(PyObject* obj, std::string_view required_type) noexcept {
  try {
    if (obj == Py_None) return set_error(PyExc_TypeError, text::format(msg::kNoneNotAnInstance, required_type));
    return set_error(PyExc_TypeError,
                     text::format(msg::kNotAnInstance, qualified_type_name(Py_TYPE(obj)), required_type));
  } catch (...) {
    set_fault(msg::kFaultGeneric);
    return nullptr;
  }
}

void add_processing_note(std::string_view param) noexcept {
  PyObject* exc = PyErr_GetRaisedException();
  if (!exc) return;
  if (is_fault_instance(exc)) {
    // Our own fault came back through the argument's conversion: it is resumed, not noted.
    PyErr_SetRaisedException(exc);
    try {
      fetch_exception();
    } catch (...) {
      set_fault_from_current_exception();
    }
    return;
  }
  try {
    std::string note = text::format(msg::kProcessingNote, param);
    Ref note_obj = Ref::steal(PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size())));
    if (note_obj) Ref::steal(PyObject_CallMethodOneArg(exc, name(Name::add_note), note_obj.get()));
  } catch (...) {
  }
  PyErr_Clear();  // a failure to attach the note is ignored
  PyErr_SetRaisedException(exc);
}

namespace {
[[noreturn]] void abort_unreportable() noexcept {
  std::fwrite(msg::kFaultAbort.data(), 1, msg::kFaultAbort.size(), stderr);
  std::fflush(stderr);
  std::abort();
}
}  // namespace

PyObject* fault_exception_type() noexcept {
  PyObject* type = g_fault_type.load(std::memory_order_acquire);
  if (type) return type;
  std::string name(msg::kFaultName);
  std::string doc(msg::kFaultDoc);
  PyObject* created = PyErr_NewExceptionWithDoc(name.c_str(), doc.c_str(), PyExc_BaseException, nullptr);
  if (!created) return nullptr;
  PyObject* expected = nullptr;
  if (!g_fault_type.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    Py_DECREF(created);  // another thread made it first
    return expected;
  }
  return created;  // kept for the life of the process
}

void set_fault_from_current_exception() noexcept {
  try {
    throw;
  } catch (const Fault& fault) {
    set_fault(fault.text());
  } catch (const std::bad_alloc&) {
    std::fwrite(msg::kOutOfMemory.data(), 1, msg::kOutOfMemory.size(), stderr);
    std::fflush(stderr);
    std::abort();
  } catch (const std::exception& e) {
    set_fault(e.what());
  } catch (...) {
    set_fault({});
  }
}

void set_fault(std::string_view text) noexcept {
  try {
    PyObject* type = fault_exception_type();
    if (!type) abort_unreportable();
    if (text.empty()) text = msg::kFaultGeneric;
    set_error(type, text);
    if (!PyErr_Occurred()) abort_unreportable();
  } catch (...) {
    abort_unreportable();
  }
}

Ref fetch_exception() {
  Ref exc = Ref::steal(PyErr_GetRaisedException());
  if (!exc || !is_fault_instance(exc.get())) return exc;

  // Our own fault came back through Python code: report it where it surfaced, then carry its
  // text on to the outermost entry point.
  std::string text;
  if (Ref s = Ref::steal(PyObject_Str(exc.get()))) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(s.get(), &size)) text.assign(utf8, static_cast<size_t>(size));
  }
  PyErr_Clear();
  std::fwrite(msg::kFaultResumeBanner.data(), 1, msg::kFaultResumeBanner.size(), stderr);
  std::fwrite(msg::kPythonStackBelow.data(), 1, msg::kPythonStackBelow.size(), stderr);
  std::fflush(stderr);
  PyErr_SetRaisedException(exc.release());
  PyErr_PrintEx(0);  // prints the exception with its traceback and clears it
  throw Fault(std::move(text));
}

void discard_exception() { fetch_exception(); }

bool discard_ordinary_exception() {
  Ref exc = fetch_exception();
  if (!exc || PyObject_TypeCheck(exc.get(), reinterpret_cast<PyTypeObject*>(PyExc_Exception))) return true;
  PyErr_SetRaisedException(exc.release());
  return false;
}

}  // namespace tevrin::py
