// Writing and reading descriptor dicts, and extract_model_fields.
#include "django_integration/src/descriptors.h"

#include <string>
#include <string_view>

#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/limits.h"
#include "django_integration/src/model_fields.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/new_str.h"

namespace tevrin::django {

namespace {

using py::Ref;


// Sets dict[key] to `value` (new reference, consumed); false with the error pending.
bool set_item(PyObject* dict, const char* key, Ref value) {
  if (!value) return false;
  return PyDict_SetItemString(dict, key, value.get()) == 0;
}

template <class T>
Ref limit_value(const std::optional<T>& limit) {
  if (!limit) return Ref::borrow(Py_None);
  return Ref::steal(PyLong_FromUnsignedLongLong(*limit));
}

Ref descriptor_to_dict(const ModelFieldDescriptor& d) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Ref();
  PyObject* p = dict.get();
  if (!set_item(p, "name", py::utf8_str(d.name)) || !set_item(p, "type", py::utf8_str(canonical_type_name(d.kind.tag))) ||
      !set_item(p, "nullable", Ref::steal(PyBool_FromLong(d.nullable))) ||
      !set_item(p, "has_default", Ref::steal(PyBool_FromLong(d.has_default)))) {
    return Ref();
  }
  const KindTag tag = d.kind.tag;
  if (has_default_max_length(tag)) {
    if (!set_item(p, "max_length", limit_value(d.kind.max_length))) return Ref();
  } else if (tag == KindTag::Binary) {
    if (d.kind.max_length && !set_item(p, "max_length", limit_value(d.kind.max_length))) return Ref();
  } else if (tag == KindTag::Decimal) {
    if (!set_item(p, "max_digits", limit_value(d.kind.max_digits)) ||
        !set_item(p, "decimal_places", limit_value(d.kind.decimal_places))) {
      return Ref();
    }
  }
  return dict;
}

Ref get_item(PyObject* item, const char* key) {
  Ref key_obj = Ref::steal(PyUnicode_FromString(key));
  if (!key_obj) return Ref();
  return Ref::steal(PyObject_GetItem(item, key_obj.get()));
}

// An optional key's value in `*out`, left empty when reading it raises an Exception (which is
// dropped); false for an exception outside Exception, which stays pending.
bool optional_item(PyObject* item, const char* key, Ref* out) {
  *out = get_item(item, key);
  return *out || py::discard_ordinary_exception();
}

ModelFieldKind kind_from_dict(std::string_view type_text, const LimitRead<uint64_t>& max_length,
                              const LimitRead<uint32_t>& max_digits, const LimitRead<uint32_t>& decimal_places) {
  std::optional<KindTag> tag = kind_from_canonical_name(type_text);
  if (!tag) return ModelFieldKind::plain(KindTag::Text);  // folded, left-out and misspelt types alike
  if (has_default_max_length(*tag)) {
    return ModelFieldKind::with_max_length(*tag, max_length.or_default(default_max_length(*tag)));
  }
  if (*tag == KindTag::Binary) return ModelFieldKind::with_max_length(*tag, max_length.or_none());
  if (*tag == KindTag::Decimal) {
    return ModelFieldKind::decimal(max_digits.or_default(kDefaultMaxDigits),
                                   decimal_places.or_default(kDefaultDecimalPlaces));
  }
  return ModelFieldKind::plain(*tag);
}

// Reads one item; false with its exception pending.
bool read_descriptor(PyObject* item, std::vector<ModelFieldDescriptor>* out) {
  // Every key is fetched before any value is converted; a required key whose access raises
  // ends the reading at once.
  Ref name_obj = get_item(item, "name");
  if (!name_obj) return false;
  Ref type_obj = get_item(item, "type");
  if (!type_obj) return false;
  Ref nullable_obj = get_item(item, "nullable");
  if (!nullable_obj) return false;
  Ref has_default_obj = get_item(item, "has_default");
  if (!has_default_obj) return false;
  Ref max_length_obj;
  Ref max_digits_obj;
  Ref decimal_places_obj;
  if (!optional_item(item, "max_length", &max_length_obj) || !optional_item(item, "max_digits", &max_digits_obj) ||
      !optional_item(item, "decimal_places", &decimal_places_obj)) {
    return false;
  }

  // Then the values, in key order: the limits (whose conversion may run __index__) last.
  std::string_view name;
  std::string_view type_text;
  bool nullable = false;
  bool has_default = false;
  if (!py::to_text(name_obj.get(), &name) || !py::to_text(type_obj.get(), &type_text) ||
      !py::to_bool(nullable_obj.get(), &nullable) || !py::to_bool(has_default_obj.get(), &has_default)) {
    return false;
  }
  LimitRead<uint64_t> max_length = read_u64_limit(std::move(max_length_obj));
  if (max_length.raised()) return false;
  LimitRead<uint32_t> max_digits = read_u32_limit(std::move(max_digits_obj));
  if (max_digits.raised()) return false;
  LimitRead<uint32_t> decimal_places = read_u32_limit(std::move(decimal_places_obj));
  if (decimal_places.raised()) return false;
  out->push_back(ModelFieldDescriptor{kind_from_dict(type_text, max_length, max_digits, decimal_places),
                                      std::string(name), nullable, has_default});
  return true;
}

}  // namespace

Ref descriptors_to_list(const std::vector<ModelFieldDescriptor>& descriptors) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return Ref();
  for (const ModelFieldDescriptor& d : descriptors) {
    Ref dict = descriptor_to_dict(d);
    if (!dict || PyList_Append(list.get(), dict.get()) < 0) return Ref();
  }
  return list;
}

std::optional<std::vector<ModelFieldDescriptor>> parse_descriptor_list(PyObject* list) {
  // Read by position from the list's own storage; a list that shrinks while its items run
  // Python code ends the reading early, one that grows is read to its starting length.
  const Py_ssize_t initial_length = PyList_GET_SIZE(list);
  std::vector<ModelFieldDescriptor> descriptors;
  descriptors.reserve(static_cast<size_t>(initial_length));
  for (Py_ssize_t i = 0; i < initial_length && i < PyList_GET_SIZE(list); ++i) {
    Ref item = Ref::steal(PyList_GetItemRef(list, i));
    if (!item) return std::nullopt;
    if (!read_descriptor(item.get(), &descriptors)) return std::nullopt;
  }
  return descriptors;
}

Ref extract_model_fields(PyObject* const* slots) {
  BridgeResult<std::vector<ModelFieldDescriptor>> read = extract_field_descriptors(slots[0]);
  if (!read.ok()) return Ref::steal(raise_failure(read));
  return descriptors_to_list(read.value());
}

}  // namespace tevrin::django
