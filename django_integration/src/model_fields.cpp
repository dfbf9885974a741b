// Reading a model's fields: the relation skip, the lenient reads of each field, the internal
// type table and the parameters with their defaults.
#include "django_integration/src/model_fields.h"

#include <string>
#include <string_view>

#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/messages.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/ref.h"
#include "platform/binding/sequence.h"

namespace tevrin::django {

namespace {

using py::Ref;

Ref get_attr(PyObject* obj, const char* name) { return Ref::steal(PyObject_GetAttrString(obj, name)); }

Ref call_method(PyObject* obj, const char* name) {
  Ref name_obj = Ref::steal(PyUnicode_FromString(name));
  if (!name_obj) return Ref();
  return Ref::steal(PyObject_CallMethodNoArgs(obj, name_obj.get()));
}

// A boolean read from `value` (the result of a read; empty when it raised). False in `*out`
// when the read raised an Exception or the value is not a boolean, with the exception
// discarded; returns false only for an exception outside Exception, which stays pending.
bool lenient_bool(Ref value, bool* out) {
  *out = false;
  if (value && py::to_bool(value.get(), out)) return true;
  *out = false;
  return py::discard_ordinary_exception();
}

BridgeError python_error(std::string message) { return BridgeError::python(std::move(message)); }

enum class FieldRead { Kept, LeftOut };

// Reads one field object into `out`, or leaves it out; an error for a name that cannot be read.
BridgeResult<FieldRead> read_field(PyObject* field, std::vector<ModelFieldDescriptor>* out) {
  bool is_relation = false;
  {
    Ref relation = get_attr(field, "is_relation");
    const bool readable = relation && py::to_bool(relation.get(), &is_relation);
    if (!readable) {
      if (!py::discard_ordinary_exception()) return PythonPending{};
      return FieldRead::LeftOut;
    }
    if (is_relation) return FieldRead::LeftOut;
  }

  Ref name_obj = get_attr(field, "name");
  std::string_view name;
  if (!name_obj || !py::to_text(name_obj.get(), &name)) {
    return python_error_quoting<FieldRead>(msg::kFieldMissingName);
  }

  std::string internal_type;
  {
    Ref type_obj = call_method(field, "get_internal_type");
    std::string_view type_text;
    if (type_obj && py::to_text(type_obj.get(), &type_text)) {
      internal_type.assign(type_text);
    } else if (!py::discard_ordinary_exception()) {
      return PythonPending{};
    }
  }
  bool nullable = false;
  if (!lenient_bool(get_attr(field, "null"), &nullable)) return PythonPending{};
  bool has_default = false;
  if (!lenient_bool(call_method(field, "has_default"), &has_default)) return PythonPending{};

  std::optional<KindTag> tag = kind_from_internal_type(internal_type);
  if (!tag) return FieldRead::LeftOut;

  ModelFieldKind kind = ModelFieldKind::plain(*tag);
  if (has_default_max_length(*tag) || *tag == KindTag::Binary) {
    LimitRead<uint64_t> max_length = read_max_length(field);
    if (max_length.raised()) return PythonPending{};
    kind = ModelFieldKind::with_max_length(
        *tag, *tag == KindTag::Binary ? max_length.or_none() : max_length.or_default(default_max_length(*tag)));
  } else if (*tag == KindTag::Decimal) {
    LimitRead<uint32_t> digits = read_u32_attr(field, "max_digits");
    if (digits.raised()) return PythonPending{};
    LimitRead<uint32_t> places = read_u32_attr(field, "decimal_places");
    if (places.raised()) return PythonPending{};
    kind = ModelFieldKind::decimal(digits.or_default(kDefaultMaxDigits), places.or_default(kDefaultDecimalPlaces));
  }
  out->push_back(ModelFieldDescriptor{kind, std::string(name), nullable, has_default});
  return FieldRead::Kept;
}

}  // namespace

LimitRead<uint64_t> read_max_length(PyObject* field) { return read_u64_limit(get_attr(field, "max_length")); }

LimitRead<uint32_t> read_u32_attr(PyObject* field, const char* name) { return read_u32_limit(get_attr(field, name)); }

BridgeResult<std::vector<ModelFieldDescriptor>> extract_field_descriptors(PyObject* model_class) {
  Ref meta = get_attr(model_class, "_meta");
  if (!meta) {
    if (!py::discard_ordinary_exception()) return PythonPending{};
    return python_error(std::string(msg::kNoMeta));
  }
  Ref fields = call_method(meta.get(), "get_fields");
  if (!fields) return python_error_quoting<std::vector<ModelFieldDescriptor>>(msg::kGetFieldsFailed);

  std::vector<Ref> items;
  if (!py::sequence_items(fields.get(), &items)) {
    return python_error_quoting<std::vector<ModelFieldDescriptor>>(msg::kCannotIterateFields);
  }

  std::vector<ModelFieldDescriptor> descriptors;
  descriptors.reserve(items.size());
  for (const Ref& item : items) {
    BridgeResult<FieldRead> read = read_field(item.get(), &descriptors);
    if (read.pending()) return PythonPending{};
    if (!read.ok()) return std::move(read.error());
  }
  return descriptors;
}

}  // namespace tevrin::django
