// The validate functions of tevrin_django: an instance read by attribute against a
// ModelSchema, and the legacy list of values with descriptor dicts.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::django {

// The bodies behind the binding layer; `slots` hold the bound arguments (borrowed). Each
// returns a new validation result dict, or an empty Ref with the exception pending.
py::Ref validate_instance_body(PyObject* const* slots);  // (instance, schema)
py::Ref validate_fields_body(PyObject* const* slots);    // (descriptors, values)

}  // namespace tevrin::django
