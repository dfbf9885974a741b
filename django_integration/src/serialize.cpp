// Serializing records: every field's value read in descriptor order, the missing rule applied,
// the value converted by its kind, the record rendered by the core and turned into a dict.
#include "django_integration/src/serialize.h"

#include <span>
#include <string>
#include <vector>

#include "django_integration/src/arguments.h"
#include "django_integration/src/bridge.h"
#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/convert.h"
#include "django_integration/src/descriptors.h"
#include "django_integration/src/messages.h"
#include "django_integration/src/model_schema.h"
#include "platform/binding/errors.h"
#include "platform/binding/new_str.h"
#include "platform/text/format.h"
#include "schema_core/src/serialize/json_to_python.h"

namespace tevrin::django {

using core::FieldValue;
using py::Ref;

namespace {

using Descriptors = std::span<const ModelFieldDescriptor>;

// The values of one record, filled in descriptor order.
class RecordValues {
 public:
  explicit RecordValues(size_t n) { values_.reserve(n); }

  // A value that was not found: Null for a field that allows it, else the RequiredNull error
  // raised; false then.
  bool missing(const ModelFieldDescriptor& d) {
    if (!d.nullable && !d.has_default) {
      bridge_error_to_pyerr(BridgeError::required_null(d.name)).raise();
      return false;
    }
    values_.push_back(FieldValue::null());
    return true;
  }

  // A value that was found (borrowed; None converts to Null); false with the error raised.
  bool convert(PyObject* value, const ModelFieldDescriptor& d) {
    BridgeResult<FieldValue> converted = convert_field_value(value, d);
    if (!converted.ok()) return raise_failure(converted), false;
    values_.push_back(std::move(converted.value()));
    return true;
  }

  // The record rendered by the core, as a new dict.
  Ref render(Descriptors descriptors) const {
    BridgeResult<JsonObject> record = build_record_map(descriptors, values_);
    if (!record.ok()) return Ref::steal(raise_failure(record));
    return core::json_object_to_dict(record.value());
  }

 private:
  std::vector<FieldValue> values_;
};

Ref serialize_model_instance(PyObject* instance, Descriptors descriptors) {
  RecordValues values(descriptors.size());
  for (const ModelFieldDescriptor& d : descriptors) {
    Ref name = py::utf8_str(d.name);
    if (!name) return Ref();
    Ref value;
    switch (read_attribute(instance, name.get(), &value)) {
      case AttributeRead::Failed: return Ref();
      case AttributeRead::Missing:
        if (!values.missing(d)) return Ref();
        break;
      case AttributeRead::Present:
        if (!values.convert(value.get(), d)) return Ref();
        break;
    }
  }
  return values.render(descriptors);
}

// A str, bytes, bytearray or mapping read by position would give characters, byte values or
// nothing at all in place of the field values: such a row is refused.
bool refuse_unreadable_row(PyObject* row, Py_ssize_t position, Ref* mapping_type) {
  bool refused = PyUnicode_Check(row) || PyBytes_Check(row) || PyByteArray_Check(row) || PyDict_Check(row);
  if (!refused && !PyTuple_CheckExact(row) && !PyList_CheckExact(row)) {
    if (!*mapping_type) {
      Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
      if (!abc) return true;
      *mapping_type = Ref::steal(PyObject_GetAttrString(abc.get(), "Mapping"));
      if (!*mapping_type) return true;
    }
    const int is_mapping = PyObject_IsInstance(row, mapping_type->get());
    if (is_mapping < 0) return true;
    refused = is_mapping == 1;
  }
  if (refused) {
    py::set_error(PyExc_TypeError,
                  text::format(msg::kRowNotASequence, position, py::qualified_type_name(Py_TYPE(row))));
  }
  return refused;
}

Ref serialize_row(PyObject* row, Descriptors descriptors) {
  RecordValues values(descriptors.size());
  for (size_t j = 0; j < descriptors.size(); ++j) {
    const ModelFieldDescriptor& d = descriptors[j];
    Ref index = Ref::steal(PyLong_FromSize_t(j));
    if (!index) return Ref();
    Ref value = Ref::steal(PyObject_GetItem(row, index.get()));
    if (!value) {
      // A row too short or not subscriptable: the field is missing.
      if (!py::discard_ordinary_exception()) return Ref();
    }
    if (!value || value.get() == Py_None) {
      if (!values.missing(d)) return Ref();
    } else if (!values.convert(value.get(), d)) {
      return Ref();
    }
  }
  return values.render(descriptors);
}

// A new list of record(item) for the items of `list`, or an empty Ref: nothing partial.
template <class Record>
Ref serialize_list(PyObject* list, Record&& record) {
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return Ref();
  const bool done = for_each_list_item(list, [&](Py_ssize_t i, PyObject* item) {
    Ref dict = record(i, item);
    return dict && PyList_Append(out.get(), dict.get()) == 0;
  });
  return done ? std::move(out) : Ref();
}

}  // namespace

Ref serialize_instance_body(PyObject* const* slots) {
  return with_model_schema_argument(
      slots[1], [&](const ModelSchemaContents& schema) { return serialize_model_instance(slots[0], schema.descriptors); });
}

Ref serialize_batch_body(PyObject* const* slots) {
  if (!check_list_argument(slots[0], "instances")) return Ref();
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) {
    return serialize_list(slots[0], [&](Py_ssize_t, PyObject* instance) {
      return serialize_model_instance(instance, schema.descriptors);
    });
  });
}

Ref serialize_values_list_body(PyObject* const* slots) {
  if (!check_list_argument(slots[0], "rows")) return Ref();
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) {
    Ref mapping_type;
    return serialize_list(slots[0], [&](Py_ssize_t i, PyObject* row) {
      if (refuse_unreadable_row(row, i, &mapping_type)) return Ref();
      return serialize_row(row, schema.descriptors);
    });
  });
}

Ref serialize_fields_body(PyObject* const* slots) {
  PyObject* const values_dict = slots[1];
  if (!check_list_argument(slots[0], "field_descriptors") || !check_dict_argument(values_dict, "values")) {
    return Ref();
  }
  std::optional<std::vector<ModelFieldDescriptor>> descriptors = parse_descriptor_list(slots[0]);
  if (!descriptors) return Ref();
  RecordValues values(descriptors->size());
  for (const ModelFieldDescriptor& d : *descriptors) {
    Ref name = py::utf8_str(d.name);
    if (!name) return Ref();
    PyObject* found = nullptr;
    // The dict's own storage: a subclass's __getitem__ and __missing__ are not used.
    const int status = PyDict_GetItemRef(values_dict, name.get(), &found);
    if (status < 0) return Ref();
    Ref value = Ref::steal(found);
    if (status == 0 ? !values.missing(d) : !values.convert(value.get(), d)) return Ref();
  }
  return values.render(*descriptors);
}

}  // namespace tevrin::django
