// A scope that holds an object's per-object lock on a free-threaded build (and does nothing
// with the global interpreter lock, which already excludes other threads). Unlike the
// Py_BEGIN/END_CRITICAL_SECTION macros it also ends when an exception leaves the scope.
#pragma once
#include "platform/binding/python.h"

namespace tevrin::py {

class CriticalSection {
 public:
  // Locks `object` (borrowed; it must outlive the scope).
#ifdef Py_GIL_DISABLED
  explicit CriticalSection(PyObject* object) noexcept { PyCriticalSection_Begin(&section_, object); }
  ~CriticalSection() { PyCriticalSection_End(&section_); }
#else
  explicit CriticalSection(PyObject* /*object*/) noexcept {}
#endif
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

#ifdef Py_GIL_DISABLED
 private:
  PyCriticalSection section_;
#endif
};

}  // namespace tevrin::py
