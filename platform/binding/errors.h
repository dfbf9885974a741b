// Raising Python exceptions from native code, the downcast error, the argument note, and the
// process-wide fault exception that carries internal faults out to Python.
#pragma once
#include <string>
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

// A Python exception in waiting: the type and the text are fixed now, the exception object is
// made only by raise(). Both subsystems turn their error records into one.
struct PendingPyErr {
  PyObject* type;  // borrowed (a built-in exception type)
  std::string text;

  // Sets the exception; returns nullptr so a body can `return err.raise();`.
  std::nullptr_t raise() const noexcept;
};

// Sets `type` (borrowed) with a str built from UTF-8 `message`. Always returns nullptr, so a
// body can write `return set_error(...)`.
std::nullptr_t set_error(PyObject* type, std::string_view message) noexcept;

// The qualified name of `type` (borrowed) as UTF-8; "<failed to extract type name>" when it
// cannot be read. Never leaves an exception pending.
std::string qualified_type_name(PyTypeObject* type);

// TypeError "'{}' object is not an instance of '{}'" (or the None form) for `obj` (borrowed).
std::nullptr_t set_downcast_error(PyObject* obj, std::string_view required_type) noexcept;

// Attaches "while processing '{param}'" to the pending exception through its add_note method;
// a failure to attach is ignored and the original exception stays pending.
void add_processing_note(std::string_view param) noexcept;

// The fault exception class (borrowed; created on first use, lives for the process).
// Returns nullptr with an exception set if it cannot be created.
PyObject* fault_exception_type() noexcept;

// Sets the fault exception with `text`. If even that fails, writes a message to stderr and
// aborts: a fault that cannot be reported must not be lost silently.
void set_fault(std::string_view text) noexcept;

// Inside a catch block: the exception being handled as the fault exception (tevrin::Fault's
// text, another std::exception's what(), or the generic text). Running out of memory
// (std::bad_alloc from inside the standard library) ends the process instead.
void set_fault_from_current_exception() noexcept;

// Takes the pending exception (new reference; null if none is pending). When the exception
// is our own fault coming back through Python code, prints it with a banner to stderr and
// throws tevrin::Fault with its text so the fault travels on to the outermost entry point.
Ref fetch_exception();

// Discards the pending exception unless it is a fault (then resumes the fault as above).
void discard_exception();

// For reads whose failure only means "no value": drops the pending exception when it is an
// ordinary one (an instance of Exception, or none is pending) and returns true. One that
// derives only from BaseException (KeyboardInterrupt, SystemExit, GeneratorExit) stays
// pending and false is returned; our fault is resumed (throws), as fetch_exception does.
bool discard_ordinary_exception();

}  // namespace tevrin::py
