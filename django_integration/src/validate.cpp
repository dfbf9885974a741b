// Validating records: every field's value read in descriptor order (a missing value is Null,
// for the engine's required rule), converted by its kind and checked by the core's engine.
#include "django_integration/src/validate.h"

#include <optional>
#include <vector>

#include "django_integration/src/arguments.h"
#include "django_integration/src/bridge.h"
#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/convert.h"
#include "django_integration/src/descriptors.h"
#include "platform/binding/new_str.h"
#include "schema_core/src/validate/validate.h"

namespace tevrin::django {

using core::FieldValue;
using py::Ref;

namespace {

// Appends the pair of `d` and the value converted from `value` (borrowed; null for a missing
// value). False with the conversion error raised.
bool append_pair(std::vector<FieldPair>* pairs, const ModelFieldDescriptor& d, PyObject* value) {
  if (!value) {
    pairs->push_back(FieldPair{d, FieldValue::null()});
    return true;
  }
  BridgeResult<FieldValue> converted = convert_field_value(value, d);
  if (!converted.ok()) return raise_failure(converted), false;
  pairs->push_back(FieldPair{d, std::move(converted.value())});
  return true;
}

Ref report_of(const std::vector<FieldPair>& pairs) {
  return core::report_to_dict(validate_field_checks(pairs));
}

}  // namespace

Ref validate_instance_body(PyObject* const* slots) {
  PyObject* const instance = slots[0];
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) -> Ref {
    std::vector<FieldPair> pairs;
    pairs.reserve(schema.descriptors.size());
    for (const ModelFieldDescriptor& d : schema.descriptors) {
      Ref name = py::utf8_str(d.name);
      if (!name) return Ref();
      Ref value;
      if (read_attribute(instance, name.get(), &value) == AttributeRead::Failed) return Ref();
      if (!append_pair(&pairs, d, value.get())) return Ref();
    }
    return report_of(pairs);
  });
}

Ref validate_fields_body(PyObject* const* slots) {
  PyObject* const values = slots[1];
  if (!check_list_argument(slots[0], "descriptors") || !check_list_argument(values, "values")) return Ref();
  std::optional<std::vector<ModelFieldDescriptor>> descriptors = parse_descriptor_list(slots[0]);
  if (!descriptors) return Ref();
  std::vector<FieldPair> pairs;
  pairs.reserve(descriptors->size());
  for (size_t j = 0; j < descriptors->size(); ++j) {
    // The list's own storage; past its end this raises the interpreter's IndexError.
    Ref value = Ref::steal(PyList_GetItemRef(values, static_cast<Py_ssize_t>(j)));
    if (!value) return Ref();
    if (!append_pair(&pairs, (*descriptors)[j], value.get())) return Ref();
  }
  return report_of(pairs);
}

}  // namespace tevrin::django
