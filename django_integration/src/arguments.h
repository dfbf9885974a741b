// What the serialize and validate functions share around their bodies: the checks of their
// list, dict and schema arguments, the walk over a list argument, and the attribute read of
// an instance.
#pragma once
#include <string_view>

#include "django_integration/src/model_schema.h"
#include "platform/binding/borrow.h"
#include "platform/binding/errors.h"
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::django {

// Whether `arg` (borrowed) is a list (or subclass), resp. a dict (or subclass); if not, the
// downcast TypeError with the note naming `param` is pending.
bool check_list_argument(PyObject* arg, std::string_view param);
bool check_dict_argument(PyObject* arg, std::string_view param);

// Runs body(contents) with `arg` (borrowed) taken as a ModelSchema and borrowed shared for the
// call; when it is not one, the downcast TypeError with the note "schema" is pending.
template <class Body>
py::Ref with_model_schema_argument(PyObject* arg, Body&& body) {
  if (ModelSchemaObject* schema = downcast_model_schema(arg)) {
    py::SharedBorrow borrow(schema->borrow_flag);
    if (borrow.ok()) return body(schema->contents);
  } else {
    py::add_processing_note("schema");
  }
  return py::Ref();
}

// Calls item_body(position, item) for the items of `list` (borrowed list) from its own storage,
// by position, while the position is below both its starting and its current length. Each
// item is held by a strong reference while the body runs the caller's code. Stops at the first
// body that returns false.
template <class ItemBody>
bool for_each_list_item(PyObject* list, ItemBody&& item_body) {
  const Py_ssize_t initial_length = PyList_GET_SIZE(list);
  for (Py_ssize_t i = 0; i < initial_length && i < PyList_GET_SIZE(list); ++i) {
    py::Ref item = py::Ref::steal(PyList_GetItemRef(list, i));
    if (!item) return false;
    if (!item_body(i, item.get())) return false;
  }
  return true;
}

enum class AttributeRead { Present, Missing, Failed };

// The attribute `name` (borrowed str) of `instance` into `*out`. A read that raises an
// Exception (a failing property, a deferred field that cannot load) counts as missing and the
// exception is dropped; anything outside Exception (an interrupt) is Failed, still pending.
AttributeRead read_attribute(PyObject* instance, PyObject* name, py::Ref* out);

}  // namespace tevrin::django
