// Python's own text forms of exact values, as serialize_many's dict road stores them:
// isoformat() of dates and times and str() of a UUID, written natively. Each gives exactly
// the text the Python call would return and declines (an empty Ref, no exception pending)
// any value it cannot write so, which then takes the Python call itself.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// value.isoformat() of an exact date, a naive exact time, or an exact datetime that is naive
// or in a datetime.timezone of whole minutes.
py::Ref exact_isoformat(PyObject* value);

// str(value) of an exact uuid.UUID: its 36-character lower-case hyphenated form.
py::Ref exact_uuid_str(PyObject* value);

}  // namespace tevrin::core
