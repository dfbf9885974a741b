// The Python class ModelSchema: a Django model class read once into model field descriptors,
// kept unchanged for the object's life and only read by the serialize and validate calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "django_integration/src/records.h"
#include "platform/binding/python.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::django {

struct ModelSchemaContents {
  std::vector<ModelFieldDescriptor> descriptors;  // get_fields() order, left-out fields dropped
  std::string model_name;                         // the class's __name__, or "UnknownModel"
  std::vector<std::string> field_names;           // field_names[i] == descriptors[i].name
  // Made once for the calls that use the schema: the core's field for each descriptor (as the
  // bridge maps it), and the names as interned strs with the sorted order of the result keys.
  std::vector<core::FieldDescriptor> core_fields;
  core::SchemaKeys keys;
};

struct ModelSchemaObject {
  PyObject_HEAD
  ModelSchemaContents contents;
  std::atomic<int64_t> borrow_flag;  // read under py::SharedBorrow
};

// The type object (borrowed), readied on first use; nullptr with the error pending on failure.
PyTypeObject* model_schema_type_object();

// `obj` (borrowed) as a ModelSchema, or nullptr with the downcast TypeError naming
// "ModelSchema" (the caller adds the note of its argument). Take a py::SharedBorrow of
// borrow_flag while reading the contents.
ModelSchemaObject* downcast_model_schema(PyObject* obj);

}  // namespace tevrin::django
