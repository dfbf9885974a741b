// The entry guard around every function, constructor, slot and getter: bind the arguments,
// run the body, and hand Python a new reference or a pending exception. Internal faults
// (tevrin::Fault or any other C++ exception) become the fault exception here.
#pragma once
#include <cassert>

#include "platform/binding/args.h"
#include "platform/binding/errors.h"
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

inline constexpr size_t kMaxSlots = 16;

// Runs `body` and converts a thrown fault into the fault exception. For bodies that return a
// Ref (an empty Ref means a Python exception is pending).
template <class Body>
PyObject* guard_object(Body&& body) noexcept {
  try {
    PyObject* result = body().release();
    assert((result || PyErr_Occurred()) && "an empty result without a pending exception");
    return result;
  } catch (...) {
    set_fault_from_current_exception();
  }
  return nullptr;
}

// The same for integer slots, which report failure as -1.
template <class Body>
Py_ssize_t guard_ssize(Body&& body) noexcept {
  try {
    Py_ssize_t result = body();
    assert((result != -1 || PyErr_Occurred()) && "a failure without a pending exception");
    return result;
  } catch (...) {
    set_fault_from_current_exception();
  }
  return -1;
}

// Deallocation cannot report an error to its caller: a fault is written as unraisable.
template <class Body>
void guard_void(Body&& body) noexcept {
  try {
    body();
    return;
  } catch (...) {
    set_fault_from_current_exception();
  }
  PyErr_WriteUnraisable(nullptr);
}

// A module function with METH_FASTCALL | METH_KEYWORDS. The body receives the bound slots
// (borrowed; all required parameters are filled).
using FunctionBody = Ref (*)(PyObject* const* slots);

template <const ArgumentSpec& Spec, FunctionBody Body>
PyObject* vectorcall_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  static_assert(Spec.slot_count() <= kMaxSlots);
  return guard_object([&]() -> Ref {
    // The common call, every parameter by position: the arguments are the slots.
    if constexpr (Spec.keyword_only_count == 0) {
      if (!kwnames && static_cast<size_t>(nargs) == Spec.positional_count) return Body(args);
    }
    PyObject* slots[kMaxSlots];
    if (!bind_vectorcall(Spec, args, nargs, kwnames, slots)) return Ref();
    return Body(slots);
  });
}

// A METH_NOARGS module function.
template <Ref (*Body)()>
PyObject* noargs_entry(PyObject* /*module*/, PyObject* /*unused*/) noexcept {
  return guard_object([]() -> Ref { return Body(); });
}

// A class constructor (tp_new). The body receives the class being constructed and the slots.
using ConstructorBody = Ref (*)(PyTypeObject* type, PyObject* const* slots);

template <const ArgumentSpec& Spec, ConstructorBody Body>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  static_assert(Spec.slot_count() <= kMaxSlots);
  return guard_object([&]() -> Ref {
    PyObject* slots[kMaxSlots];
    if (!bind_tuple_dict(Spec, args, kwargs, slots)) return Ref();
    return Body(type, slots);
  });
}

// repr and property getters: self only.
template <Ref (*Body)(PyObject* self)>
PyObject* self_entry(PyObject* self) noexcept {
  return guard_object([self]() -> Ref { return Body(self); });
}

// A METH_NOARGS method: the body receives self.
template <Ref (*Body)(PyObject* self)>
PyObject* method_noargs_entry(PyObject* self, PyObject* /*unused*/) noexcept {
  return guard_object([self]() -> Ref { return Body(self); });
}

template <Ref (*Body)(PyObject* self)>
PyObject* getter_entry(PyObject* self, void* /*closure*/) noexcept {
  return guard_object([self]() -> Ref { return Body(self); });
}

template <Py_ssize_t (*Body)(PyObject* self)>
Py_ssize_t length_entry(PyObject* self) noexcept {
  return guard_ssize([self]() -> Py_ssize_t { return Body(self); });
}

template <void (*Body)(PyObject* self)>
void dealloc_entry(PyObject* self) noexcept {
  guard_void([self]() { Body(self); });
}

// Casts a typed entry to the generic method pointer a PyMethodDef holds.
template <class F>
PyCFunction as_method(F* f) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace tevrin::py
