// validate_ids_batch(ids): a fixed-position byte check per item, with the interpreter lock held
// throughout; nothing here runs Python code, so the items are read borrowed.
#include "schema_core/src/batch/ids.h"

#include <vector>

#include "platform/binding/convert.h"
#include "platform/binding/list.h"

namespace tevrin::core {

using py::Ref;

Ref validate_ids_batch_body(PyObject* const* slots) {
  PyObject* list = slots[0];
  if (!py::list_argument(list, "ids")) return Ref();
  std::vector<bool> valid;
  valid.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  const bool read = py::for_each_list_item(list, [&](PyObject* item) {
    std::string_view text;
    if (!py::to_text(item, &text)) return false;  // not a str, or a lone surrogate
    valid.push_back(is_national_id(text));
    return true;
  });
  if (!read) return Ref();

  Ref result = Ref::steal(PyList_New(static_cast<Py_ssize_t>(valid.size())));
  if (!result) return Ref();
  for (size_t i = 0; i < valid.size(); ++i) {
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), Py_NewRef(valid[i] ? Py_True : Py_False));
  }
  return result;
}

}  // namespace tevrin::core
