// ModelSchema: construction from a model class, and its read-only views.
#include "django_integration/src/model_schema.h"

#include <new>
#include <optional>
#include <string_view>

#include "django_integration/src/bridge.h"
#include "django_integration/src/bridge_error_py.h"
#include "django_integration/src/descriptors.h"
#include "django_integration/src/messages.h"
#include "django_integration/src/model_fields.h"
#include "platform/binding/borrow.h"
#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/guard.h"
#include "platform/binding/new_str.h"
#include "platform/binding/ref.h"
#include "platform/binding/type_once.h"
#include "platform/fault/fault.h"
#include "platform/text/format.h"

namespace tevrin::django {

namespace {

using py::Ref;

constexpr std::string_view kModelSchemaPositional[] = {"model_class"};
// One required argument, which may also be passed by keyword because no parameter is
// positional-only.
constexpr py::ArgumentSpec kModelSchemaSpec{
    .function_name = "__new__",
    .positional = kModelSchemaPositional,
    .positional_count = 1,
    .positional_only = 0,
    .required_positional = 1,
    .class_name = "ModelSchema",
};

// The class's __name__; a read that raises an Exception, a non-str or an unencodable str gives
// "UnknownModel". nullopt for an exception outside Exception, left pending.
std::optional<std::string> read_model_name(PyObject* model_class) {
  // The text is copied into a std::string while `name` still holds the str, so the result does not
  // depend on the Python object's lifetime.
  Ref name = Ref::steal(PyObject_GetAttrString(model_class, "__name__"));
  std::string_view text;
  if (name && py::to_text(name.get(), &text)) return std::string(text);
  if (!py::discard_ordinary_exception()) return std::nullopt;
  return std::string(msg::kUnknownModel);
}

// Keeps the order and any duplicate names, so index i means the same field in both vectors.
std::vector<std::string> collect_field_names(const std::vector<ModelFieldDescriptor>& descriptors) {
  std::vector<std::string> names;
  names.reserve(descriptors.size());
  for (const ModelFieldDescriptor& d : descriptors) names.push_back(d.name);
  return names;
}

// Everything that depends on the model is gathered in local C++ values first, and the Python
// object is allocated last. A failure before that returns an empty Ref with the exception pending,
// and no partly built object ever reaches the dealloc function.
Ref model_schema_new(PyTypeObject* type, PyObject* const* slots) {
  PyObject* model_class = slots[0];
  // The name first: an unreadable __name__ never stops construction; the fields decide alone.
  std::optional<std::string> model_name = read_model_name(model_class);
  if (!model_name) return Ref();
  BridgeResult<std::vector<ModelFieldDescriptor>> read = extract_field_descriptors(model_class);
  // Covers both failures of the read: a BridgeError, and a Python exception that is already
  // pending.
  if (!read.ok()) return Ref::steal(raise_failure(read));

  ModelSchemaContents contents;
  // The order of these steps matters. The descriptors are moved in first, and the names and core
  // fields are then derived from `contents.descriptors`, since `read` has been emptied by the
  // move. The keys come last because they are built from the core fields.
  contents.descriptors = std::move(read.value());
  contents.model_name = std::move(*model_name);
  contents.field_names = collect_field_names(contents.descriptors);
  contents.core_fields = to_core_descriptors(contents.descriptors);
  if (!core::build_schema_keys(contents.core_fields, &contents.keys)) return Ref();

  PyObject* obj = type->tp_alloc(type, 0);
  if (!obj) return Ref();  // `contents` is dropped on the way out
  auto* schema = reinterpret_cast<ModelSchemaObject*>(obj);
  // tp_alloc returns zeroed memory in which no C++ constructor has run, so both members are
  // constructed in place. Plain assignment would act on objects that do not exist yet.
  new (&schema->contents) ModelSchemaContents(std::move(contents));
  new (&schema->borrow_flag) std::atomic<int64_t>(0);
  return Ref::steal(obj);
}

// An unchecked cast, valid only where Python has already matched `self` to this type, as it does
// for slots, methods and getters. Other objects go through downcast_model_schema.
ModelSchemaObject* as_schema(PyObject* self) { return reinterpret_cast<ModelSchemaObject*>(self); }

// Returns -1 with an exception pending when the borrow is refused, as the length slot requires.
// Python also uses the length for truth tests, so a schema that kept no field is false.
Py_ssize_t model_schema_length(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return -1;
  return static_cast<Py_ssize_t>(schema->contents.descriptors.size());
}

// A model Book with three kept fields reads "ModelSchema(Book, 3 fields)"; the plural stays for a
// single field.
Ref model_schema_repr(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  return py::utf8_str(
      text::format(msg::kModelSchemaRepr, schema->contents.model_name, schema->contents.descriptors.size()));
}

Ref model_schema_model_name(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  return py::utf8_str(schema->contents.model_name);
}

// The schema stores C++ strings and no Python list, so a caller that changes the returned list
// does not change the schema.
Ref model_schema_field_names(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  return py::utf8_str_list(schema->contents.field_names);
}

Ref model_schema_to_descriptor_list(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  py::SharedBorrow borrow(schema->borrow_flag);
  if (!borrow.ok()) return Ref();
  return descriptors_to_list(schema->contents.descriptors);
}

// tp_free releases only the memory, so the members placed by the constructor are destroyed by hand
// first. The type is static, so its instances hold no reference to it that would have to be
// dropped here.
void model_schema_dealloc(PyObject* self) {
  ModelSchemaObject* schema = as_schema(self);
  schema->contents.~ModelSchemaContents();
  schema->borrow_flag.~atomic();
  Py_TYPE(self)->tp_free(self);
}

// The first line and the "--" line follow CPython's convention: they are split off as the text
// signature, and the rest becomes __doc__.
constexpr const char kModelSchemaDoc[] =
    "ModelSchema(model_class)\n--\n\n"
    "A compiled model schema that caches field descriptors for repeated use.\n\n"
    "Built once at Django startup from a model class, then reused on every\n"
    "request. Eliminates per-request descriptor parsing overhead entirely.\n\n"
    "Usage from Python:\n"
    "```python\n"
    "schema = tevrin_django.ModelSchema(MyModel)\n"
    "data = tevrin_django.serialize_instance(my_instance, schema)\n"
    "```\n";

PyMethodDef g_model_schema_methods[] = {
    {"to_descriptor_list", py::as_method(py::method_noargs_entry<model_schema_to_descriptor_list>), METH_NOARGS,
     "to_descriptor_list($self)\n--\n\n"
     "Returns the schema as a list of dicts (for compatibility with existing APIs)."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only.
PyGetSetDef g_model_schema_getset[] = {
    {"field_names_list", py::getter_entry<model_schema_field_names>, nullptr,
     "Returns the list of field names in this schema.", nullptr},
    {"model_name_str", py::getter_entry<model_schema_model_name>, nullptr, "Returns the model class name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the length slot is filled: len() works, while this table offers no access by index.
PySequenceMethods g_model_schema_sequence = [] {
  PySequenceMethods m{};
  m.sq_length = py::length_entry<model_schema_length>;
  return m;
}();

// Without the base-type flag Python code cannot subclass ModelSchema, and the immutable flag stops
// changes to the class's attributes. The garbage collection flag is absent too, so the contents
// must not come to hold Python objects that could form a reference cycle.
PyTypeObject g_model_schema_type = [] {
  PyTypeObject t = py::blank_static_type();
  t.tp_name = "ModelSchema";  // no module: __module__ is "builtins"
  t.tp_basicsize = sizeof(ModelSchemaObject);
  t.tp_dealloc = py::dealloc_entry<model_schema_dealloc>;
  t.tp_repr = py::self_entry<model_schema_repr>;
  t.tp_as_sequence = &g_model_schema_sequence;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  t.tp_doc = kModelSchemaDoc;
  t.tp_methods = g_model_schema_methods;
  t.tp_getset = g_model_schema_getset;
  t.tp_new = py::constructor_entry<kModelSchemaSpec, model_schema_new>;
  return t;
}();
std::atomic<bool> g_model_schema_ready{false};
PyMutex g_model_schema_lock{};

}  // namespace

PyTypeObject* model_schema_type_object() {
  return py::ready_type_once(&g_model_schema_type, g_model_schema_ready, g_model_schema_lock);
}

// The two failures leave by different ways: a type object that cannot be readied throws a Fault,
// while an object of another type returns nullptr with a TypeError pending.
ModelSchemaObject* downcast_model_schema(PyObject* obj) {
  PyTypeObject* type = model_schema_type_object();
  if (!type) {
    // Reports and clears the pending Python error, so that the Fault does not travel with an
    // exception still set.
    PyErr_WriteUnraisable(nullptr);
    throw Fault(std::string(msg::kModelSchemaTypeFault));
  }
  if (!PyObject_TypeCheck(obj, type)) {
    py::set_downcast_error(obj, "ModelSchema");
    return nullptr;
  }
  return reinterpret_cast<ModelSchemaObject*>(obj);
}

}  // namespace tevrin::django
