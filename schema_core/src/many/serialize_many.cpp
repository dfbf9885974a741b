// The two roads of serialize_many. The dict road works on its own copy of the item, which no
// Python code can reach, so the caller's code run by a conversion (str(), isoformat()) can
// change the item or the list but never the dict being filled. Results are kept as owned
// references and put into the result list only at the end, so no half-filled list is ever
// visible to Python (the garbage collector hands tracked objects out to gc.get_objects()).
#include "schema_core/src/many/serialize_many.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/binding/list_items.h"
#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/fault/fault.h"
#include "schema_core/src/declare/schema.h"
#include "schema_core/src/many/python_text.h"
#include "schema_core/src/messages.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/serialize/render_python.h"
#include "schema_core/src/serialize/serialize.h"

namespace tevrin::core {

using py::Name;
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
    fields.push_back(ConversionField{&contents.descriptors[i], schema.keys.names[i].get()});
  }
  return fields;
}

// base64.b64encode(value).decode("ascii"), importing base64 for each value. Exact bytes are
// encoded natively while base64's own b64encode is the one that would run.
Ref base64_text(PyObject* value) {
  if (std::optional<std::string_view> bytes = exact::read_bytes(value)) {
    if (exact::Modules::take(exact::kNeedBase64).base64_own) return base64_str(*bytes);
  }
  Ref module = Ref::steal(PyImport_Import(py::name(Name::base64_module)));
  if (!module) return Ref();
  Ref encoded = Ref::steal(PyObject_CallMethodOneArg(module.get(), py::name(Name::b64encode), value));
  if (!encoded) return Ref();
  return Ref::steal(PyObject_CallMethodOneArg(encoded.get(), py::name(Name::decode), py::name(Name::ascii)));
}

// The Python text form of a present conversion value (borrowed): whatever str() or
// isoformat() returns, or the base64 text. `*caller_code_ran` is set when the value took a
// Python call.
Ref converted(const exact::Modules& modules, PyObject* value, TypeCode code, bool* caller_code_ran) {
  switch (code) {
    case TypeCode::Decimal:
      if (std::optional<exact::DecimalText> read = exact::read_decimal(modules, value)) return std::move(read->str);
      *caller_code_ran = true;
      return Ref::steal(PyObject_Str(value));
    case TypeCode::Uuid:
      if (Ref text = exact_uuid_str(modules, value)) return text;
      *caller_code_ran = true;
      return Ref::steal(PyObject_Str(value));
    case TypeCode::DateTime:
    case TypeCode::Date:
    case TypeCode::Time:
      if (Ref text = exact_isoformat(modules, value)) return text;
      *caller_code_ran = true;
      return call_isoformat(value);
    case TypeCode::Bytes:
      *caller_code_ran = true;  // b64encode may be replaced by the caller's own
      return base64_text(value);
    default: break;
  }
  throw Fault(std::string(msg::kNotAConversionField));
}

// The dict road: the copy with each present conversion field rewritten under its own key.
// The module facts are taken again after a conversion ran the caller's code.
Ref serialize_dict_item(PyObject* item, const SchemaObject& schema, const std::vector<ConversionField>& fields) {
  Ref copy = Ref::steal(PyDict_Copy(item));  // a plain dict, whatever the item's type
  if (!copy) return Ref();
  exact::Modules modules = exact::Modules::take(schema.keys.module_needs);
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
    bool caller_code_ran = false;
    Ref text = converted(modules, value.get(), field.descriptor->field_type.type_code, &caller_code_ran);
    if (!text || PyDict_SetItem(copy.get(), field.name, text.get()) < 0) return Ref();
    if (caller_code_ran) modules = exact::Modules::take(schema.keys.module_needs);
  }
  return copy;
}

Ref serialize_items(PyObject* list, const SchemaObject& schema) {
  const std::vector<ConversionField> fields = conversion_fields(schema);
  py::ListItems items(list);
  std::vector<Ref> results;
  results.reserve(static_cast<size_t>(items.start_length()));
  while (Ref item = items.next()) {
    Ref result = PyDict_Check(item.get()) ? serialize_dict_item(item.get(), schema, fields)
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
