// The two roads of serialize_many. The dict road works on its own copy of the item, which no
// Python code can reach, so the caller's code run by a conversion (str(), isoformat()) can
// change the item or the list but never the dict being filled. Results are kept as owned
// references and put into the result list only at the end, so no half-filled list is ever
// visible to Python (the garbage collector hands tracked objects out to gc.get_objects()).
#include "schema_core/src/many/serialize_many.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/list_items.h"
#include "platform/fault/fault.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/python_text.h"
#include "schema_core/src/messages.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/serialize/render_python.h"
#include "schema_core/src/serialize/serialize.h"

namespace tevrin::core {

using py::Ref;

namespace {

// A conversion field: its descriptor and its interned name, both owned by the schema.
struct ConversionField {
  const FieldDescriptor* descriptor;
  PyObject* name;  // borrowed from the schema's keys
};

// The conversion fields in declaration order; a position outside the descriptors or names is
// a broken schema invariant.
std::vector<ConversionField> conversion_fields(const SchemaObject& schema) {
  const SchemaContents& contents = schema.contents;
  std::vector<ConversionField> fields;
  fields.reserve(contents.conversion_indexes.size());
  for (uint64_t i : contents.conversion_indexes) {
    if (i >= contents.descriptors.size() || i >= schema.keys.names.size()) throw Fault(std::string(msg::kConversionIndexOutOfRange));
    fields.push_back(ConversionField{&contents.descriptors[i], schema.keys.names[i]});
  }
  return fields;
}

// The names the bytes conversion looks up, made for the call when the schema has a bytes field.
struct Base64Names {
  Ref module;  // "base64"
  Ref encode;  // "b64encode"
  Ref decode;  // "decode"
  Ref ascii;   // "ascii"

  bool make() {
    module = Ref::steal(PyUnicode_InternFromString("base64"));
    encode = Ref::steal(PyUnicode_InternFromString("b64encode"));
    decode = Ref::steal(PyUnicode_InternFromString("decode"));
    ascii = Ref::steal(PyUnicode_InternFromString("ascii"));
    return module && encode && decode && ascii;
  }
};

// Whether `fn` (borrowed) is the function named `qualname` of the module named `module`.
bool is_module_function(PyObject* fn, std::string_view module, std::string_view qualname) {
  if (!fn || !PyFunction_Check(fn)) return false;
  PyObject* own_qualname = reinterpret_cast<PyFunctionObject*>(fn)->func_qualname;  // borrowed
  PyObject* own_module = PyFunction_GetModule(fn);                                   // borrowed
  return own_qualname && own_module && PyUnicode_Check(own_qualname) && PyUnicode_Check(own_module) &&
         PyUnicode_EqualToUTF8AndSize(own_qualname, qualname.data(), static_cast<Py_ssize_t>(qualname.size())) &&
         PyUnicode_EqualToUTF8AndSize(own_module, module.data(), static_cast<Py_ssize_t>(module.size()));
}

enum class Encoder { Own, Other, Failed };

// Whether base64.b64encode, as already imported, is the module's own function: then its text
// for exact bytes is the standard base64 written natively. Looked up on every value, since
// the caller's code may replace it during the call.
Encoder base64_encoder(const Base64Names& names) {
  PyObject* module = nullptr;
  int found = PyDict_GetItemRef(PyImport_GetModuleDict(), names.module.get(), &module);
  if (found < 0) return Encoder::Failed;
  if (found == 0) return Encoder::Other;  // not imported yet: the import below does it
  Ref module_ref = Ref::steal(module);
  if (!PyModule_CheckExact(module)) return Encoder::Other;
  PyObject* fn = nullptr;
  found = PyDict_GetItemRef(PyModule_GetDict(module), names.encode.get(), &fn);
  if (found < 0) return Encoder::Failed;
  Ref fn_ref = Ref::steal(fn);
  return is_module_function(fn, "base64", "b64encode") ? Encoder::Own : Encoder::Other;
}

// base64.b64encode(value).decode("ascii"), importing base64 for each value.
Ref base64_text(PyObject* value, const Base64Names& names) {
  const bool exact = PyBytes_CheckExact(value) || PyByteArray_CheckExact(value);
  if (exact) {
    Encoder encoder = base64_encoder(names);
    if (encoder == Encoder::Failed) return Ref();
    if (encoder == Encoder::Own) {
      return PyBytes_CheckExact(value)
                 ? base64_str(std::string_view(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value))))
                 : base64_str(std::string_view(PyByteArray_AS_STRING(value),
                                               static_cast<size_t>(PyByteArray_GET_SIZE(value))));
    }
  }
  Ref module = Ref::steal(PyImport_Import(names.module.get()));
  if (!module) return Ref();
  Ref encoded = Ref::steal(PyObject_CallMethodOneArg(module.get(), names.encode.get(), value));
  if (!encoded) return Ref();
  return Ref::steal(PyObject_CallMethodOneArg(encoded.get(), names.decode.get(), names.ascii.get()));
}

// The Python text form of a present conversion value (borrowed): whatever str() or
// isoformat() returns, or the base64 text.
Ref converted(PyObject* value, TypeCode code, const Base64Names& names) {
  switch (code) {
    case TypeCode::Decimal: return Ref::steal(PyObject_Str(value));  // C code for the C Decimal
    case TypeCode::Uuid:
      if (Ref text = exact_uuid_str(value)) return text;
      return Ref::steal(PyObject_Str(value));
    case TypeCode::DateTime:
    case TypeCode::Date:
    case TypeCode::Time:
      if (Ref text = exact_isoformat(value)) return text;
      return call_isoformat(value);
    case TypeCode::Bytes: return base64_text(value, names);
    default: break;
  }
  throw Fault(std::string(msg::kNotAConversionField));
}

// A new plain dict with the item's own entries in their order. PyDict_Copy reads a dict's own
// storage unless its type overrides __iter__, when it would go through the subclass's keys()
// and __getitem__: such an item is copied entry by entry instead.
Ref copy_dict(PyObject* item) {
  if (PyDict_CheckExact(item) || Py_TYPE(item)->tp_iter == PyDict_Type.tp_iter) return Ref::steal(PyDict_Copy(item));
  std::vector<std::pair<Ref, Ref>> entries;
  Py_BEGIN_CRITICAL_SECTION(item);
  entries.reserve(static_cast<size_t>(PyDict_GET_SIZE(item)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(item, &pos, &key, &value)) entries.emplace_back(Ref::borrow(key), Ref::borrow(value));
  Py_END_CRITICAL_SECTION();
  Ref copy = Ref::steal(PyDict_New());
  if (!copy) return Ref();
  for (const auto& [k, v] : entries) {
    if (PyDict_SetItem(copy.get(), k.get(), v.get()) < 0) return Ref();
  }
  return copy;
}

// The dict road: the copy with each present conversion field rewritten under its own key.
Ref serialize_dict_item(PyObject* item, const std::vector<ConversionField>& fields, const Base64Names& names) {
  Ref copy = copy_dict(item);
  if (!copy) return Ref();
  for (const ConversionField& field : fields) {
    PyObject* found = nullptr;
    const int present = PyDict_GetItemRef(copy.get(), field.name, &found);
    if (present < 0) return Ref();
    Ref value = Ref::steal(found);
    if (!value || value.get() == Py_None) {
      if (!field.descriptor->allows_null()) {
        raise_null_field(*field.descriptor);
        return Ref();
      }
      continue;  // absent stays absent, None stays None
    }
    Ref text = converted(value.get(), field.descriptor->field_type.type_code, names);
    if (!text || PyDict_SetItem(copy.get(), field.name, text.get()) < 0) return Ref();
  }
  return copy;
}

Ref serialize_items(PyObject* list, const SchemaObject& schema) {
  const std::vector<ConversionField> fields = conversion_fields(schema);
  Base64Names names;
  for (const ConversionField& field : fields) {
    if (field.descriptor->field_type.type_code == TypeCode::Bytes) {
      if (!names.make()) return Ref();
      break;
    }
  }
  py::ListItems items(list);
  std::vector<Ref> results;
  results.reserve(static_cast<size_t>(items.start_length()));
  while (Ref item = items.next()) {
    Ref result = PyDict_Check(item.get()) ? serialize_dict_item(item.get(), fields, names)
                                          : serialize_record(item.get(), schema);
    if (!result) return Ref();
    results.push_back(std::move(result));
  }
  Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(results.size())));
  if (!out) return Ref();
  for (size_t i = 0; i < results.size(); ++i) PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), results[i].release());
  return out;
}

}  // namespace

Ref serialize_many_body(PyObject* const* slots) {
  if (!py::check_list_argument(slots[0], "data_list")) return Ref();
  Ref list = Ref::borrow(slots[0]);  // held by the call's arguments; ours too, for the whole loop
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) { return serialize_items(list.get(), schema); });
}

}  // namespace tevrin::core
