// A list argument read by position from its own storage, with strong references to its items:
// the caller's code, run while an item is in use, may change the list.
#pragma once
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

// Whether the bound argument `arg` (borrowed) is a list or an instance of a list subclass;
// otherwise false with the downcast TypeError naming "list" and the note "while processing
// '{param}'" pending.
bool check_list_argument(PyObject* arg, std::string_view param);

// The items of a list (borrowed; the caller holds it for the visit) from the first up to the
// smaller of its length at the start and its current length. A subclass's __len__,
// __getitem__ and __iter__ are never called; items appended during the visit are not seen.
class ListItems {
 public:
  explicit ListItems(PyObject* list) noexcept : list_(list), start_length_(PyList_GET_SIZE(list)) {}

  Py_ssize_t start_length() const noexcept { return start_length_; }

  // The next item (new reference), or empty at the end; never leaves an exception pending.
  Ref next() noexcept {
    if (done_ || index_ >= start_length_) return Ref();
    // PyList_GetItemRef checks the current length under the list's lock, so a list shrunk by
    // the caller's code (or another thread) simply ends the visit.
    PyObject* item = PyList_GetItemRef(list_, index_);
    if (!item) {
      PyErr_Clear();
      done_ = true;
      return Ref();
    }
    ++index_;
    return Ref::steal(item);
  }

 private:
  PyObject* list_;
  Py_ssize_t start_length_;
  Py_ssize_t index_ = 0;
  bool done_ = false;
};

}  // namespace tevrin::py
