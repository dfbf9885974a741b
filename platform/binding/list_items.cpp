// The list-argument check of the list calls.
#include "platform/binding/list_items.h"

#include "platform/binding/errors.h"

namespace tevrin::py {

bool check_list_argument(PyObject* arg, std::string_view param) {
  if (PyList_Check(arg)) return true;
  set_downcast_error(arg, "list");
  add_processing_note(param);
  return false;
}

}  // namespace tevrin::py
