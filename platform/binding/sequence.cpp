// Sequence arguments: refuse a str and non-sequences, then take the items through iteration.
#include "platform/binding/sequence.h"

#include <algorithm>

#include "platform/binding/errors.h"
#include "platform/binding/messages.h"

namespace tevrin::py {

namespace {
// The reported length only sizes the first allocation; a huge or lying __len__ must not
// decide how much memory is taken before a single item has been seen.
constexpr Py_ssize_t kMaxReserve = 4096;
}  // namespace

bool sequence_items(PyObject* obj, std::vector<Ref>* out) {
  if (PyUnicode_Check(obj)) {
    set_error(PyExc_TypeError, msg::kStrNotASequence);
    return false;
  }
  if (!PySequence_Check(obj)) {
    set_downcast_error(obj, "Sequence");
    return false;
  }
  Py_ssize_t size = PyObject_Size(obj);
  if (size < 0) {
    if (!discard_ordinary_exception()) return false;  // an interrupt stays pending
    size = 0;
  }
  out->reserve(out->size() + static_cast<size_t>(std::min(size, kMaxReserve)));
  Ref iter = Ref::steal(PyObject_GetIter(obj));
  if (!iter) return false;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) out->push_back(std::move(item));
  return !PyErr_Occurred();
}

}  // namespace tevrin::py
