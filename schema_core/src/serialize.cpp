// Serializing one record: extraction of every field in declaration order (on the straight road
// for exact built-in types, else the general one), then the sorted result dict.
#include "schema_core/src/serialize.h"

#include <optional>
#include <vector>

#include "platform/binding/borrow.h"
#include "platform/binding/errors.h"
#include "schema_core/src/core_error_py.h"
#include "schema_core/src/extract.h"
#include "schema_core/src/fast_serialize.h"
#include "schema_core/src/render.h"

namespace tevrin::core {

using py::Ref;

namespace {

// Room for the serialized values of one record; on the stack for ordinary record sizes.
class OutputSlots {
 public:
  explicit OutputSlots(size_t n) {
    if (n > kInline) heap_.resize(n);
    slots_ = n > kInline ? heap_.data() : inline_;
  }
  Ref& operator[](size_t i) { return slots_[i]; }

 private:
  static constexpr size_t kInline = 32;
  Ref inline_[kInline];
  std::vector<Ref> heap_;
  Ref* slots_;
};

struct NonFinite {
  size_t index;
  double value;
};

// One field into `*out`. A non-finite float is not an error yet: rendering happens only after
// every field has been extracted, so an extraction error of a later field takes precedence.
bool serialize_field(PyObject* record, PyObject* key, const FieldDescriptor& d, size_t index, Ref* out,
                     std::optional<NonFinite>* non_finite) {
  Ref value;
  RawRead read = read_raw_value(record, key, &value);
  if (read == RawRead::Error) return false;
  if (read == RawRead::Missing || value.get() == Py_None) {
    if (!d.allows_null()) return raise_null_field(d);
    *out = Ref::borrow(Py_None);
    return true;
  }
  double bad = 0;
  switch (fast_serialize_value(value.get(), d.field_type.type_code, out, &bad)) {
    case FastResult::Done:
      return true;
    case FastResult::NonFinite:
      if (!*non_finite) *non_finite = NonFinite{index, bad};
      return true;
    case FastResult::Declined:
      break;
  }
  FieldValue typed;
  if (!convert_field_value(value.get(), d, &typed)) return false;
  if (is_non_finite(typed)) {
    if (!*non_finite) *non_finite = NonFinite{index, std::get<double>(typed.v)};
    return true;
  }
  *out = value_to_py(typed);
  return static_cast<bool>(*out);
}

}  // namespace

Ref serialize_record(PyObject* record, const SchemaObject& schema) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  const SchemaKeys& keys = schema.keys;
  OutputSlots outputs(descriptors.size());
  std::optional<NonFinite> non_finite;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    if (!serialize_field(record, keys.names[i], descriptors[i], i, &outputs[i], &non_finite)) return Ref();
  }
  if (non_finite) {
    core_error_to_pyerr(non_finite_float_error(descriptors[non_finite->index].name, non_finite->value)).raise();
    return Ref();
  }
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Ref();
  for (uint32_t i : keys.output_order) {
    if (PyDict_SetItem(dict.get(), keys.names[i], outputs[i].get()) < 0) return Ref();
  }
  return dict;
}

Ref serialize_body(PyObject* const* slots) {
  SchemaObject* schema = extract_schema(slots[1]);
  if (!schema) {
    py::add_processing_note("schema");
    return Ref();
  }
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) {
    py::add_processing_note("schema");
    return Ref();
  }
  return serialize_record(slots[0], *schema);
}

}  // namespace tevrin::core
