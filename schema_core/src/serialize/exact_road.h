// Straight roads for the exact built-in types: a value of such a type is turned into its
// serialized Python form directly through the C API, without the isoformat()/str()/json.dumps
// text round trip. Every road gives exactly what the general road gives; anything a road
// cannot reproduce byte for byte (subclasses, odd time zones, NaN inside JSON, ...) is
// declined and takes the general road, which also raises the right error.
#pragma once
#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/read/exact_values.h"

namespace tevrin::core {

enum class FastResult {
  Done,       // *out holds the serialized value
  Declined,   // nothing happened and no exception is pending: take the general road
  NonFinite,  // a float field holding NaN or an infinity (the value is `*non_finite`)
};

// `value` is borrowed, present and not None. Never runs the caller's Python code.
FastResult fast_serialize_value(const ExactModules& modules, PyObject* value, TypeCode code, py::Ref* out,
                                double* non_finite);

}  // namespace tevrin::core
