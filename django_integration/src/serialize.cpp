// Serializing records: every field's value read in descriptor order, the missing rule applied,
// the value converted by its kind, the record rendered and turned into a dict.
//
// Instances and rows go on the schema's compiled road: names made once per schema, values of
// exact built-in types rendered straight into their Python form by the core's exact road,
// the rest converted as the legacy serialize_fields converts everything (convert_field_value,
// then the core's rendering of that value), and the result dict filled directly in sorted key
// order. What it returns and raises is what the record builder's road gives.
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
#include "platform/exact/exact.h"
#include "platform/text/format.h"
#include "schema_core/src/read/record_reader.h"
#include "schema_core/src/serialize/exact_road.h"
#include "schema_core/src/serialize/json_to_python.h"
#include "schema_core/src/serialize/render_json.h"
#include "schema_core/src/serialize/render_python.h"

namespace tevrin::django {

using core::FieldValue;
using py::Ref;

namespace {

using Descriptors = std::span<const ModelFieldDescriptor>;

// The missing rule: true for a field that may be missing (nullable or with a default), else
// the RequiredNull error is raised and false returned.
bool may_be_missing(const ModelFieldDescriptor& d) {
  if (d.nullable || d.has_default) return true;
  bridge_error_to_pyerr(BridgeError::required_null(d.name)).raise();
  return false;
}

// The values of one record, filled in descriptor order.
class RecordValues {
 public:
  explicit RecordValues(size_t n) { values_.reserve(n); }

  // A value that was not found: Null by the missing rule, or false with its error raised.
  bool missing(const ModelFieldDescriptor& d) {
    if (!may_be_missing(d)) return false;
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

// One record on the schema's compiled road: each field's output object made as its value is
// read, then the dict. A NaN or infinite float fails only once every value is read, as the
// record builder renders only after every conversion.
class CompiledRecord {
 public:
  explicit CompiledRecord(const ModelSchemaContents& schema)
      : schema_(schema), outputs_(schema.descriptors.size()) {}

  bool missing(size_t i) {
    if (!may_be_missing(schema_.descriptors[i])) return false;
    outputs_[i] = Ref::borrow(Py_None);
    return true;
  }

  // `value` borrowed, not null; None renders as None.
  bool present(size_t i, PyObject* value) {
    if (value == Py_None) {
      outputs_[i] = Ref::borrow(Py_None);
      return true;
    }
    // Taken for each value: reading the value (a property, a deferred field's query) may have
    // run the caller's code, which may have changed the modules the readers go by.
    const exact::Modules modules = exact::Modules::take(schema_.keys.module_needs);
    double bad = 0;
    switch (core::fast_serialize_value(modules, value, schema_.core_fields[i].field_type.type_code, &outputs_[i],
                                       &bad)) {
      case core::FastResult::Done: return true;
      case core::FastResult::NonFinite: return note_non_finite(i, bad);
      case core::FastResult::Declined: break;
    }
    BridgeResult<FieldValue> converted = convert_field_value(value, schema_.descriptors[i]);
    if (!converted.ok()) return raise_failure(converted), false;
    if (core::is_non_finite(converted.value())) return note_non_finite(i, std::get<double>(converted.value().v));
    outputs_[i] = core::value_to_py(converted.value());
    return static_cast<bool>(outputs_[i]);
  }

  Ref finish() {
    if (non_finite_) {
      const std::string& name = schema_.descriptors[non_finite_->index].name;
      return Ref::steal(bridge_error_to_pyerr(record_error(core::non_finite_float_error(name, non_finite_->value))).raise());
    }
    return core::output_dict(schema_.keys, outputs_.data());
  }

 private:
  struct NonFinite {
    size_t index;
    double value;
  };

  bool note_non_finite(size_t i, double value) {
    if (!non_finite_) non_finite_ = NonFinite{i, value};
    outputs_[i] = Ref::borrow(Py_None);
    return true;
  }

  const ModelSchemaContents& schema_;
  core::RecordSlots<Ref> outputs_;
  std::optional<NonFinite> non_finite_;
};

Ref serialize_model_instance(PyObject* instance, const ModelSchemaContents& schema) {
  CompiledRecord record(schema);
  for (size_t i = 0; i < schema.descriptors.size(); ++i) {
    Ref value;
    switch (read_attribute(instance, schema.keys.names[i].get(), &value)) {
      case AttributeRead::Failed: return Ref();
      case AttributeRead::Missing:
        if (!record.missing(i)) return Ref();
        break;
      case AttributeRead::Present:
        if (!record.present(i, value.get())) return Ref();
        break;
    }
  }
  return record.finish();
}

// A str, bytes, bytearray or mapping read by position would give characters, byte values or
// nothing at all in place of the field values: such a row is refused. Only the row's type and
// its flags are looked at, so no code of the row's runs (a mapping's type carries the mapping
// flag, whether a dict, a Mapping subclass or a class registered with Mapping).
bool refuse_unreadable_row(PyObject* row, Py_ssize_t position) {
  const bool refused = PyUnicode_Check(row) || PyBytes_Check(row) || PyByteArray_Check(row) ||
                       PyType_HasFeature(Py_TYPE(row), Py_TPFLAGS_MAPPING);
  if (refused) {
    py::set_error(PyExc_TypeError,
                  text::format(msg::kRowNotASequence, position, py::qualified_type_name(Py_TYPE(row))));
  }
  return refused;
}

// Item j of a row (new reference), or empty for a row too short or not subscriptable (the
// exception dropped); Failed for an exception outside Exception, still pending.
enum class ItemRead { Present, Missing, Failed };

ItemRead read_row_item(PyObject* row, size_t j, Ref* out) {
  if (PyTuple_CheckExact(row)) {  // plain values_list() rows: the tuple's own storage
    if (j >= static_cast<size_t>(PyTuple_GET_SIZE(row))) return ItemRead::Missing;
    *out = Ref::borrow(PyTuple_GET_ITEM(row, static_cast<Py_ssize_t>(j)));
    return ItemRead::Present;
  }
  Ref index = Ref::steal(PyLong_FromSize_t(j));
  if (!index) return ItemRead::Failed;
  *out = Ref::steal(PyObject_GetItem(row, index.get()));
  if (*out) return ItemRead::Present;
  return py::discard_ordinary_exception() ? ItemRead::Missing : ItemRead::Failed;
}

Ref serialize_row(PyObject* row, const ModelSchemaContents& schema) {
  CompiledRecord record(schema);
  for (size_t j = 0; j < schema.descriptors.size(); ++j) {
    Ref value;
    const ItemRead read = read_row_item(row, j, &value);
    if (read == ItemRead::Failed) return Ref();
    // For a row, None is a missing value too.
    const bool ok = read == ItemRead::Missing || value.get() == Py_None ? record.missing(j)
                                                                        : record.present(j, value.get());
    if (!ok) return Ref();
  }
  return record.finish();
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
      slots[1], [&](const ModelSchemaContents& schema) { return serialize_model_instance(slots[0], schema); });
}

Ref serialize_batch_body(PyObject* const* slots) {
  if (!check_list_argument(slots[0], "instances")) return Ref();
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) {
    return serialize_list(slots[0], [&](Py_ssize_t, PyObject* instance) {
      return serialize_model_instance(instance, schema);
    });
  });
}

Ref serialize_values_list_body(PyObject* const* slots) {
  if (!check_list_argument(slots[0], "rows")) return Ref();
  return with_model_schema_argument(slots[1], [&](const ModelSchemaContents& schema) {
    return serialize_list(slots[0], [&](Py_ssize_t i, PyObject* row) {
      if (refuse_unreadable_row(row, i)) return Ref();
      return serialize_row(row, schema);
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
