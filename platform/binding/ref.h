// Owned references to Python objects. A Ref holds a new (strong) reference and releases it
// on destruction; a plain PyObject* in a signature is borrowed unless its comment says "new".
#pragma once
#include <utility>

#include "platform/binding/python.h"

namespace tevrin::py {

class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a new reference (possibly null, which means an error is pending).
  static Ref steal(PyObject* p) noexcept { return Ref(p); }
  // Adds a reference to a borrowed pointer.
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }

  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(p_);
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }  // borrowed
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }  // new
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { Py_CLEAR(p_); }

 private:
  explicit Ref(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace tevrin::py
