// List arguments: the list-or-subclass check of a bound argument, and the walk by position over
// a list's own storage that every list-taking body uses.
#pragma once
#include <string_view>

#include "platform/binding/errors.h"
#include "platform/binding/python.h"

namespace tevrin::py {

// True when `obj` (borrowed) is a list or an instance of a list subclass. Otherwise the
// downcast TypeError naming "list" is pending with the note for `param`, and false returned.
inline bool list_argument(PyObject* obj, std::string_view param) noexcept {
  if (PyList_Check(obj)) return true;
  set_downcast_error(obj, "list");
  add_processing_note(param);
  return false;
}

// Calls visit(item) for the items of `list` (borrowed) from index 0 up to the smaller of its
// length at the start and its length at each step, so a visit that runs Python code which
// shortens or lengthens the list never reads past either. `item` is borrowed from the list's
// own storage (a subclass's __getitem__ is never called): a visit that can run Python code
// must take a reference first. Stops at the first visit that returns false, and returns false.
template <class Visit>
bool for_each_list_item(PyObject* list, Visit&& visit) {
  // The items of a long list lie scattered over the heap: asking for the object a few items
  // ahead hides most of the cache misses. A hint only; that object is not read here.
  constexpr Py_ssize_t kAhead = 8;
  const Py_ssize_t initial = PyList_GET_SIZE(list);
  for (Py_ssize_t i = 0; i < initial && i < PyList_GET_SIZE(list); ++i) {
    if (i + kAhead < PyList_GET_SIZE(list)) __builtin_prefetch(PyList_GET_ITEM(list, i + kAhead));
    if (!visit(PyList_GET_ITEM(list, i))) return false;
  }
  return true;
}

}  // namespace tevrin::py
