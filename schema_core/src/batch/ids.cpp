// validate_ids_batch(ids): a fixed-position byte check per item, with the interpreter lock held
// throughout; nothing here runs Python code, so the items are read borrowed.
#include "schema_core/src/batch/ids.h"

#include "platform/binding/convert.h"
#include "platform/binding/list.h"

namespace tevrin::core {

using py::Ref;

Ref validate_ids_batch_body(PyObject* const* slots) {
  PyObject* list = slots[0];
  if (!py::list_argument(list, "ids")) return Ref();
  Ref result = Ref::steal(PyList_New(0));
  if (!result) return Ref();
  const bool read = py::for_each_list_item(list, [&](PyObject* item) {
    std::string_view text;
    if (!py::to_text(item, &text)) return false;  // not a str, or a lone surrogate
    return PyList_Append(result.get(), is_national_id(text) ? Py_True : Py_False) == 0;
  });
  if (!read) return Ref();
  return result;
}

}  // namespace tevrin::core
