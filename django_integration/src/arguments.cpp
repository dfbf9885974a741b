// The argument checks and the attribute read of the serialize and validate functions.
#include "django_integration/src/arguments.h"

namespace tevrin::django {

// The two guards leave an error pending when they refuse, so a caller only has to return its own
// failure. The note comes after the error because it is attached to the pending exception.
bool check_list_argument(PyObject* arg, std::string_view param) {
  if (PyList_Check(arg)) return true;
  py::set_downcast_error(arg, "list");
  py::add_processing_note(param);
  return false;
}

bool check_dict_argument(PyObject* arg, std::string_view param) {
  if (PyDict_Check(arg)) return true;
  py::set_downcast_error(arg, "dict");
  py::add_processing_note(param);
  return false;
}

AttributeRead read_attribute(PyObject* instance, PyObject* name, py::Ref* out) {
  PyObject* value = nullptr;
  const int found = PyObject_GetOptionalAttr(instance, name, &value);
  if (found > 0) {
    *out = py::Ref::steal(value);
    return AttributeRead::Present;
  }
  // An absent attribute gives 0 with nothing pending. The discard therefore runs only for a
  // negative result, when there is an exception to sort.
  if (found == 0 || py::discard_ordinary_exception()) return AttributeRead::Missing;
  return AttributeRead::Failed;
}

}  // namespace tevrin::django
