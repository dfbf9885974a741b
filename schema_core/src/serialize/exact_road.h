// The straight road for the exact built-in types: a value that an exact reader
// (platform/exact) takes is turned into its serialized Python form directly, without the
// isoformat()/str()/json.dumps text round trip. It gives exactly what the general road gives;
// anything the readers decline (subclasses, odd time zones, NaN inside JSON, ...) takes the
// general road, which also raises the right error.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/exact/exact.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::core {

enum class FastResult {
  Done,       // *out holds the serialized value
  Declined,   // nothing happened and no exception is pending: take the general road
  NonFinite,  // a float field holding NaN or an infinity (the value is `*non_finite`)
};

// `value` is borrowed, present and not None. Never runs the caller's Python code.
FastResult fast_serialize_value(const exact::Modules& modules, PyObject* value, TypeCode code, py::Ref* out,
                                double* non_finite);

}  // namespace tevrin::core
