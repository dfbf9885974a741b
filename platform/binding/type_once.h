// A static type object readied once per process, on first use.
#pragma once
#include <atomic>

#include "platform/binding/python.h"

namespace tevrin::py {

// A zeroed type object with the interpreter's static-object header, for filling in by hand.
inline PyTypeObject blank_static_type() noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
#pragma GCC diagnostic pop
  return t;
}

// Returns `type` (borrowed) once PyType_Ready has succeeded for it, or nullptr with the
// creation error pending. Safe to call from several threads: readying is serialised.
inline PyTypeObject* ready_type_once(PyTypeObject* type, std::atomic<bool>& ready, PyMutex& lock) noexcept {
  if (ready.load(std::memory_order_acquire)) return type;
  PyMutex_Lock(&lock);
  int status = 0;
  if (!ready.load(std::memory_order_relaxed)) {
    status = PyType_Ready(type);
    if (status == 0) ready.store(true, std::memory_order_release);
  }
  PyMutex_Unlock(&lock);
  return status == 0 ? type : nullptr;
}

}  // namespace tevrin::py
