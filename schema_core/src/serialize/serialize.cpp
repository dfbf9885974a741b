// Serializing one record: extraction of every field in declaration order (on the straight road
// for exact built-in types, else the general one), then the sorted result dict.
#include "schema_core/src/serialize/serialize.h"

#include <optional>
#include <vector>

#include "platform/binding/borrow.h"
#include "platform/binding/errors.h"
#include "schema_core/src/declare/core_error_py.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/serialize/exact_road.h"
#include "schema_core/src/read/record_reader.h"
#include "schema_core/src/serialize/render_json.h"
#include "schema_core/src/serialize/render_python.h"

namespace tevrin::core {

using py::Ref;

namespace {

struct NonFinite {
  size_t index;
  double value;
};

// One present field value (not None) into `*out`. A non-finite float is not an error yet:
// rendering happens only after every field has been extracted, so an extraction error of a
// later field takes precedence.
Road serialize_field(const exact::Modules& m, PyObject* value, const FieldDescriptor& d, size_t index, Ref* out,
                     std::optional<NonFinite>* non_finite) {
  double bad = 0;
  switch (fast_serialize_value(m, value, d.field_type.type_code, out, &bad)) {
    case FastResult::Done:
      return Road::Straight;
    case FastResult::NonFinite:
      if (!*non_finite) *non_finite = NonFinite{index, bad};
      return Road::Straight;
    case FastResult::Declined:
      break;
  }
  // The general road may run the caller's code (str(), isoformat(), json.dumps).
  FieldValue typed;
  if (!convert_field_value(value, d, &typed)) return Road::Failed;
  if (is_non_finite(typed)) {
    if (!*non_finite) *non_finite = NonFinite{index, std::get<double>(typed.v)};
    return Road::General;
  }
  *out = value_to_py(typed);
  return *out ? Road::General : Road::Failed;
}

}  // namespace

Ref serialize_record(PyObject* record, const SchemaObject& schema) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  const SchemaKeys& keys = schema.keys;
  const size_t n = descriptors.size();
  RecordSlots<Ref> outputs(n);
  RecordReader reader(record, keys);
  std::optional<NonFinite> non_finite;
  for (size_t i = 0; i < n; ++i) {
    PyObject* value = nullptr;
    if (!reader.read_field(i, descriptors[i], &value)) return Ref();
    if (!value) {
      outputs[i] = Ref::borrow(Py_None);
      continue;
    }
    if (!reader.took(serialize_field(reader.modules(), value, descriptors[i], i, &outputs[i], &non_finite))) {
      return Ref();
    }
  }
  if (non_finite) {
    core_error_to_pyerr(non_finite_float_error(descriptors[non_finite->index].name, non_finite->value)).raise();
    return Ref();
  }
  return output_dict(keys, outputs.data());
}

Ref serialize_body(PyObject* const* slots) {
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) { return serialize_record(slots[0], schema); });
}

}  // namespace tevrin::core
