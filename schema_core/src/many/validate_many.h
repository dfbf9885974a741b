// validate_many(data_list, schema): one combined report for a whole list. Dict items are
// checked on their Python values by the raw-value rules (a wrong type is an error entry); any
// other item is extracted and checked as validate() does (an extraction failure raises).
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// The body behind the binding layer: slots are (data_list, schema), borrowed.
py::Ref validate_many_body(PyObject* const* slots);

}  // namespace tevrin::core
