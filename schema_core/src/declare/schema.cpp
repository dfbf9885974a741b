// Schema: reading the declaration dict once, and the read-only views of the compiled fields.
#include "schema_core/src/declare/schema.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/binding/borrow.h"
#include "platform/binding/convert.h"
#include "platform/binding/critical_section.h"
#include "platform/binding/dict_storage.h"
#include "platform/binding/errors.h"
#include "platform/binding/guard.h"
#include "platform/binding/new_str.h"
#include "platform/binding/type_once.h"
#include "platform/exact/exact.h"
#include "platform/fault/fault.h"
#include "platform/text/format.h"
#include "schema_core/src/declare/field.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

namespace {

using py::Ref;

// Turns a dict of field declarations into one Python object that holds what later calls look up.
// schema_new copies the entries into descriptors under the dict's lock, derives the conversion
// positions, the interned keys and the result templates from them, and only then allocates the
// object and moves the parts in. The accessors read those parts under a shared borrow, and
// output_dict fills a result dict from the keys. Names, descriptors and keys are parallel, so an
// index i means the same field in each.
constexpr std::string_view kSchemaPositional[] = {"fields"};
// The one name fills slots[0] of schema_new. It is required, which is why schema_new uses the slot
// without testing it for null.
constexpr py::ArgumentSpec kSchemaSpec{
    .function_name = "__new__",
    .positional = kSchemaPositional,
    .positional_count = 1,
    .positional_only = 0,
    .required_positional = 1,
    .class_name = "Schema",
};

// Gives the bit of one code, or 0 when the type needs no module. build_schema_keys ORs the bits
// together, so a schema with a date and a UUID field carries both.
uint8_t module_need(TypeCode code) {
  switch (code) {
    case TypeCode::DateTime:
    case TypeCode::Date:
    case TypeCode::Time: return exact::kNeedDateTime;
    case TypeCode::Decimal: return exact::kNeedDecimal;
    case TypeCode::Uuid: return exact::kNeedUuid;
    case TypeCode::List:
    case TypeCode::Dict: return exact::kNeedJson;
    default: return 0;
  }
}

// Not the same set as module_need: bytes fields are converted but need no module, while list and
// dict need the JSON bit but are not converted.
bool is_conversion_type(TypeCode code) {
  switch (code) {
    case TypeCode::Decimal:
    case TypeCode::DateTime:
    case TypeCode::Date:
    case TypeCode::Time:
    case TypeCode::Uuid:
    case TypeCode::Bytes:
      return true;
    default:
      return false;
  }
}

// Reads one dict entry into a descriptor; false with the entry's TypeError pending.
bool read_entry(PyObject* key, PyObject* value, SchemaContents* out) {
  std::string_view name;
  if (!py::to_text(key, &name)) return false;
  FieldObject* field = extract_field(value);
  if (!field) return false;
  // Held until the return, so the type and both flags are copied from one unchanging state. The
  // descriptor is a full copy, and the Schema keeps no reference to the Field.
  py::SharedBorrow borrow(field->borrow_flag);
  if (!borrow.ok()) return false;
  out->names.emplace_back(name);
  out->descriptors.push_back(FieldDescriptor{std::string(name), field->field_type, field->nullable, field->default_});
  return true;
}

// Visits the dict's own storage in insertion order: a dict subclass's overridden keys(),
// items() or __iter__ are never called.
bool read_fields(PyObject* dict, SchemaContents* out) {
  py::CriticalSection lock(dict);  // also released when a fault leaves read_entry
  // The size the visit begins with, read under the dict's lock like every later look.
  const Py_ssize_t initial_size = PyDict_GET_SIZE(dict);
  out->descriptors.reserve(static_cast<size_t>(initial_size));
  out->names.reserve(static_cast<size_t>(initial_size));
  Py_ssize_t pos = 0;
  Py_ssize_t visited = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    // PyDict_Next only lends its references. Holding both keeps the entry alive while read_entry
    // works on it, even if the dict drops it meanwhile.
    Ref key_ref = Ref::borrow(key);
    Ref value_ref = Ref::borrow(value);
    ++visited;
    if (!read_entry(key, value, out)) return false;
    // Released before the size checks, because dropping a last reference can run Python code that
    // changes the dict.
    key_ref.reset();
    value_ref.reset();
    // Must come before the next PyDict_Next, which may not continue over a resized dict. A dict of
    // 3 that gains a key during the first entry stops here with 4 against 3.
    if (PyDict_GET_SIZE(dict) != initial_size) throw Fault(msg::kDictChangedSize.data());
    // An unchanged size does not prove unchanged keys: removing one and adding another keeps it
    // level but can prolong the visit. With 2 entries at the start, a third visit stops here.
    if (visited > initial_size) throw Fault(msg::kDictKeysChanged.data());
  }
  return true;
}

Ref schema_new(PyTypeObject* type, PyObject* const* slots) {
  PyObject* fields = slots[0];
  if (!PyDict_Check(fields)) {
    py::set_downcast_error(fields, "dict");
    py::add_processing_note("fields");
    return Ref();
  }
  // Everything that can fail on the field data is done in locals before the allocation, so
  // schema_dealloc never meets an object whose members were not constructed. An empty dict is
  // accepted and gives a schema of no fields.
  SchemaContents contents;
  if (!read_fields(fields, &contents)) return Ref();
  contents.conversion_indexes = conversion_field_indexes(contents.descriptors);
  SchemaKeys keys;
  if (!build_schema_keys(contents.descriptors, &keys)) return Ref();
  ResultTemplates results;
  if (!results.build(contents.descriptors, keys.names)) return Ref();

  PyObject* obj = type->tp_alloc(type, 0);
  if (!obj) return Ref();  // `contents`, `keys` and `results` are dropped on the way out
  auto* schema = reinterpret_cast<SchemaObject*>(obj);
  // tp_alloc returns zeroed memory, not C++ objects, so each member's lifetime starts here and
  // ends by hand in schema_dealloc. A member added to SchemaObject needs a line in both.
  new (&schema->contents) SchemaContents(std::move(contents));
  new (&schema->keys) SchemaKeys(std::move(keys));
  new (&schema->results) ResultTemplates(std::move(results));
  new (&schema->borrow_flag) std::atomic<int64_t>(0);
  return Ref::steal(obj);
}

Py_ssize_t schema_length(PyObject* self) {
  auto* schema = reinterpret_cast<SchemaObject*>(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  // A length slot signals an exception with -1, as 0 is a valid length.
  if (!borrow.ok()) return -1;
  return static_cast<Py_ssize_t>(schema->contents.descriptors.size());
}

Ref schema_repr(PyObject* self) {
  auto* schema = reinterpret_cast<SchemaObject*>(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  std::string text = text::format("Schema({} fields)", schema->contents.descriptors.size());
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref schema_field_names(PyObject* self) {
  auto* schema = reinterpret_cast<SchemaObject*>(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  return py::utf8_str_list(schema->contents.names);
}

// The destructors run before tp_free, which gives back the memory they work on. The type is
// static, so no reference to it is dropped here.
void schema_dealloc(PyObject* self) {
  auto* schema = reinterpret_cast<SchemaObject*>(self);
  schema->contents.~SchemaContents();
  schema->keys.~SchemaKeys();
  schema->results.~ResultTemplates();
  schema->borrow_flag.~atomic();
  Py_TYPE(self)->tp_free(self);
}

constexpr const char kSchemaDoc[] =
    "Schema(fields)\n--\n\n"
    "A compiled schema that caches field descriptors for repeated use.\n\n"
    "Built once from a dict of field definitions, then reused on every\n"
    "serialize/validate call with zero per-call parsing overhead.\n\n"
    "Example::\n\n"
    "    from tevrin_core._native import Schema, Field\n\n"
    "    schema = Schema({\n"
    "        \"name\": Field(str, max_length=100),\n"
    "        \"age\": Field(int),\n"
    "    })\n";

PyGetSetDef g_schema_getset[] = {
    {"field_names_list", py::getter_entry<schema_field_names>, nullptr,
     "Returns the list of field names in declaration order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the length is set, so len() works but indexing does not. With no truth slot of its own, a
// schema of no fields is false in a Python condition.
PySequenceMethods g_schema_sequence = [] {
  PySequenceMethods m{};
  m.sq_length = py::length_entry<schema_length>;
  return m;
}();

PyTypeObject g_schema_type = [] {
  PyTypeObject t = py::blank_static_type();
  t.tp_name = "Schema";  // no module: __module__ is "builtins"
  t.tp_basicsize = sizeof(SchemaObject);
  t.tp_dealloc = py::dealloc_entry<schema_dealloc>;
  t.tp_repr = py::self_entry<schema_repr>;
  t.tp_as_sequence = &g_schema_sequence;
  // Py_TPFLAGS_BASETYPE is left out, so Python code cannot subclass Schema, and the immutable flag
  // stops it from setting attributes on the type.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  t.tp_doc = kSchemaDoc;
  t.tp_getset = g_schema_getset;
  t.tp_new = py::constructor_entry<kSchemaSpec, schema_new>;
  return t;
}();
std::atomic<bool> g_schema_ready{false};
PyMutex g_schema_lock{};

}  // namespace

std::vector<uint64_t> conversion_field_indexes(const std::vector<FieldDescriptor>& descriptors) {
  std::vector<uint64_t> indexes;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    if (!is_conversion_type(descriptors[i].field_type.type_code)) continue;
    // Reserved at the first hit, so a schema without conversion fields allocates nothing. Fields
    // of type str, Decimal, int, bytes give {1, 3}.
    if (indexes.empty()) indexes.reserve(4);
    indexes.push_back(i);
  }
  return indexes;
}

// Here k is the position in the dict and i the position in the descriptors. For fields declared
// "b", "a" the output order is {1, 0}, so k = 0 stores outputs[1] under "a". The outputs array
// must therefore be as long as the descriptors.
Ref output_dict(const SchemaKeys& keys, Ref* outputs) {
  py::DictFill dict(keys.result_template.get());
  if (!dict.ok()) return Ref();
  for (size_t k = 0; k < keys.output_order.size(); ++k) {
    const uint32_t i = keys.output_order[k];
    if (!dict.put(k, keys.names[i].get(), std::move(outputs[i]))) return Ref();
  }
  return dict.release();
}

bool build_schema_keys(const std::vector<FieldDescriptor>& descriptors, SchemaKeys* out) {
  out->names.reserve(descriptors.size());
  for (const FieldDescriptor& d : descriptors) {
    out->module_needs |= module_need(d.field_type.type_code);
    PyObject* name = PyUnicode_FromStringAndSize(d.name.data(), static_cast<Py_ssize_t>(d.name.size()));
    if (!name) return false;
    // Interning may replace the pointer with an equal string that already exists, so ownership is
    // taken only afterwards.
    PyUnicode_InternInPlace(&name);
    out->names.push_back(Ref::steal(name));
  }
  // Sorted by name bytes; a stable sort keeps equal names in declaration order, and of those
  // only the last is written, as a later field of the same name replaces an earlier one.
  std::vector<uint32_t> order(descriptors.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return descriptors[a].name < descriptors[b].name; });
  for (size_t i = 0; i < order.size(); ++i) {
    // Skips a name when the next in sorted order is equal. Names b, a, b sort to {1, 0, 2}; index
    // 0 is dropped because 2 follows it, which leaves {1, 2}.
    if (i + 1 < order.size() && descriptors[order[i]].name == descriptors[order[i + 1]].name) continue;
    out->output_order.push_back(order[i]);
  }
  out->result_template = Ref::steal(PyDict_New());
  if (!out->result_template) return false;
  // Inserting in output order makes the template's k-th entry the k-th key of output_order, the
  // pairing on which output_dict relies.
  for (uint32_t i : out->output_order) {
    if (PyDict_SetItem(out->result_template.get(), out->names[i].get(), Py_None) < 0) return false;
  }
  return true;
}

PyTypeObject* schema_type_object() { return py::ready_type_once(&g_schema_type, g_schema_ready, g_schema_lock); }

SchemaObject* extract_schema(PyObject* obj) {
  PyTypeObject* type = schema_type_object();
  if (!type) {
    // A type that cannot be readied is reported and raised as a Fault, so a null return from here
    // has one meaning: the argument is not a Schema.
    PyErr_WriteUnraisable(nullptr);
    throw Fault("failed to create type object for `Schema`");
  }
  if (!PyObject_TypeCheck(obj, type)) {
    py::set_downcast_error(obj, "Schema");
    return nullptr;
  }
  return reinterpret_cast<SchemaObject*>(obj);
}

}  // namespace tevrin::core
