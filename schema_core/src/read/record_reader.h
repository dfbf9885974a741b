// Reading a record's raw field values in declaration order, as serialize and validate do.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::core {

// Room for one value per field; on the stack for ordinary record sizes.
template <class T>
class RecordSlots {
 public:
  explicit RecordSlots(size_t n) {
    if (n > kInline) heap_.resize(n);
    slots_ = n > kInline ? heap_.data() : inline_;
  }
  RecordSlots(const RecordSlots&) = delete;
  RecordSlots& operator=(const RecordSlots&) = delete;
  T& operator[](size_t i) { return slots_[i]; }
  T* data() { return slots_; }

 private:
  static constexpr size_t kInline = 32;
  T inline_[kInline]{};
  std::vector<T> heap_;
  T* slots_;
};

// Each field is read when its turn comes. An exact dict whose keys are, in declaration order,
// the schema's names (its own name objects or exact strs of the same text) is read in one walk
// instead of one lookup per field; the walk's values stay trustworthy only until the caller's
// code next runs, so whoever may run it says so with caller_code_ran() and later fields are
// looked up.
class RecordReader {
 public:
  RecordReader(PyObject* record, const SchemaKeys& keys);

  // Field i's raw value: `*value` is borrowed from the reader, which keeps it alive until the
  // next read, or null when the field is missing. Returns false with the exception pending
  // when the read itself fails (an interrupt, a lookup error).
  bool read(size_t i, PyObject** value);
  void caller_code_ran() { use_prefetched_ = false; }

 private:
  PyObject* record_;
  const SchemaKeys& keys_;
  RecordSlots<PyObject*> prefetched_;
  bool use_prefetched_;
  py::Ref current_;  // keeps the value of the last read alive
};

}  // namespace tevrin::core
