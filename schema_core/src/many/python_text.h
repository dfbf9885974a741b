// Python's own text forms of exact values, as serialize_many's dict road stores them:
// isoformat() of dates and times and str() of a UUID, written natively from what the exact
// readers read. Each gives exactly the text the Python call would return and declines (an
// empty Ref, no exception pending) any value the readers decline, which then takes the Python
// call itself.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/exact/exact.h"

namespace tevrin::core {

// value.isoformat() of an exact date, a naive exact time, or an exact datetime that is naive
// or in UTC or a fixed offset of whole minutes.
py::Ref exact_isoformat(const exact::Modules& modules, PyObject* value);

// str(value) of an exact uuid.UUID: its 36-character lower-case hyphenated form.
py::Ref exact_uuid_str(const exact::Modules& modules, PyObject* value);

}  // namespace tevrin::core
