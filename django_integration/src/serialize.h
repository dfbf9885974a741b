// The serialize functions of tevrin_django: instances by attribute, lists of instances, rows
// of values_list() by position, and the legacy dict of values with descriptor dicts.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::django {

// The bodies behind the binding layer; `slots` hold the bound arguments (borrowed). Each
// returns a new dict (a new list of dicts for the batch and the rows), or an empty Ref with
// the exception pending.
py::Ref serialize_instance_body(PyObject* const* slots);       // (instance, schema)
py::Ref serialize_batch_body(PyObject* const* slots);          // (instances, schema)
py::Ref serialize_values_list_body(PyObject* const* slots);    // (rows, schema)
py::Ref serialize_fields_body(PyObject* const* slots);         // (field_descriptors, values)

}  // namespace tevrin::django
