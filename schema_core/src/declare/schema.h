// The Python class Schema: the compiled form of a record declaration, built once from a dict
// of name -> Field and read (never written) by every serialize and validate call.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/binding/borrow.h"
#include "platform/binding/errors.h"
#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/validate/result_templates.h"

namespace tevrin::core {

struct SchemaContents {
  std::vector<FieldDescriptor> descriptors;  // declaration order
  std::vector<std::string> names;            // names[i] == descriptors[i].name
  std::vector<uint64_t> conversion_indexes;  // positions of Decimal/datetime/date/time/UUID/bytes fields
};

// Per-schema lookups made once so that a call never builds them again: the field names as
// interned str objects (the dict keys and attribute names read, and the keys written) and the
// order in which the result dict is filled (sorted by name bytes; of equal names, the last).
struct SchemaKeys {
  std::vector<py::Ref> names;          // parallel to the descriptors
  std::vector<uint32_t> output_order;  // indexes into the descriptors
  // A dict of every output key (in output order) to None: copying it gives a result dict
  // already sized and keyed, so filling it never resizes.
  py::Ref result_template;
  // The modules whose exact types the fields may hold (exact::ModuleNeed bits).
  uint8_t module_needs = 0;
};

struct SchemaObject {
  PyObject_HEAD
  SchemaContents contents;
  SchemaKeys keys;
  ResultTemplates results;  // validate()'s result objects
  std::atomic<int64_t> borrow_flag;
};

// Builds the lookups for `descriptors` into an empty `out`; false with an exception pending.
bool build_schema_keys(const std::vector<FieldDescriptor>& descriptors, SchemaKeys* out);

// The serialized dict of one record: outputs[i] (new references, taken over; the slots are
// left empty) under field i's name, in output order. Empty with the exception pending.
py::Ref output_dict(const SchemaKeys& keys, py::Ref* outputs);

// The positions of the fields whose values serialize_many rewrites, ascending.
std::vector<uint64_t> conversion_field_indexes(const std::vector<FieldDescriptor>& descriptors);

// The type object (borrowed), readied on first use; nullptr with the error pending on failure.
PyTypeObject* schema_type_object();

// `obj` (borrowed) as a Schema, or nullptr with the downcast TypeError naming "Schema".
SchemaObject* extract_schema(PyObject* obj);

// Runs body(schema) with the bound argument `arg` (borrowed) taken as a Schema and borrowed
// for the call; when it is not one, or is being changed, the error is pending with the
// argument's "schema" note and nothing runs.
template <class Body>
py::Ref with_schema_argument(PyObject* arg, Body&& body) {
  if (SchemaObject* schema = extract_schema(arg)) {
    py::SharedBorrow borrow(schema->borrow_flag);
    if (borrow.ok()) return body(*schema);
  }
  py::add_processing_note("schema");
  return py::Ref();
}

}  // namespace tevrin::core
