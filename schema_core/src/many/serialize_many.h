// serialize_many(data_list, schema): one result per item. A dict item is copied and only the
// schema's conversion fields are rewritten in their Python text forms; any other item is
// serialized as serialize() does.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// The body behind the binding layer: slots are (data_list, schema), borrowed.
py::Ref serialize_many_body(PyObject* const* slots);

}  // namespace tevrin::core
