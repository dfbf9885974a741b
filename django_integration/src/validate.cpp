// Validating records: every field's value read in descriptor order (a missing value is Null,
// for the engine's required rule), converted by its kind and checked by the core's engine.
//
// validate_instance takes the schema's compiled road: names and core fields made once per
// schema, values of exact built-in types read by the core's exact readers, the values checked
// in place against the compiled fields; the legacy validate_fields pairs every value with its
// descriptor and goes through the bridge's checks. Both give the same dict for the same values.
#include "django_integration/src/validate.h"

#include <optional>
#include <vector>

#include "django_integration/src/arguments.h"
#include "django_integration/src/bridge.h"
#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/convert.h"
#include "django_integration/src/descriptors.h"
#include "platform/binding/new_str.h"
#include "platform/exact/exact.h"
#include "schema_core/src/read/exact_field_value.h"
#include "schema_core/src/read/record_reader.h"
#include "schema_core/src/validate/rules.h"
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

namespace {

// The value that the engine checks for `value` (borrowed, present) of field i of `schema`:
// read by the exact readers when they take it, else converted. False with the conversion
// error raised.
bool check_value(PyObject* value, const ModelSchemaContents& schema, size_t i, FieldValue* out) {
  if (value == Py_None) return true;  // *out stays Null
  const ModelFieldDescriptor& d = schema.descriptors[i];
  // Taken for each value: reading it (a property, a deferred field's query) may have run the
  // caller's code, which may have changed the modules the readers go by.
  const exact::Modules modules = exact::Modules::take(schema.keys.module_needs);
  switch (core::exact_field_value(modules, value, schema.core_fields[i].field_type.type_code, out)) {
    case core::ExactRead::Done:
      if (d.kind.tag == KindTag::Json) *out = json_check_value(true);
      return true;
    case core::ExactRead::Failed: return false;
    case core::ExactRead::Declined: break;
  }
  BridgeResult<FieldValue> converted = convert_field_value(value, d);
  if (!converted.ok()) return raise_failure(converted), false;
  *out = d.kind.tag == KindTag::Json ? json_check_value(true) : std::move(converted.value());
  return true;
}

}  // namespace

Ref validate_instance_body(PyObject* const* slots) {
  PyObject* const instance = slots[0];
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) -> Ref {
    const size_t n = schema.descriptors.size();
    core::RecordSlots<FieldValue> values(n);  // Null until read: a missing value stays Null
    for (size_t i = 0; i < n; ++i) {
      Ref value;
      const AttributeRead read = read_attribute(instance, schema.keys.names[i].get(), &value);
      if (read == AttributeRead::Failed) return Ref();
      if (read == AttributeRead::Present && !check_value(value.get(), schema, i, &values[i])) return Ref();
    }
    return core::report_to_dict(core::validate_values(schema.core_fields, std::span<const FieldValue>(values.data(), n)));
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
