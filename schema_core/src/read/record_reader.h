// Reading a record's raw field values in declaration order, as serialize and validate do.
#pragma once
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "platform/exact/exact.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/declare/schema.h"

namespace tevrin::core {

// Room for one value per field; on the stack for ordinary record sizes. Only the n slots
// asked for are made, default-initialised: raw pointers hold nothing meaningful until written.
template <class T>
class RecordSlots {
 public:
  explicit RecordSlots(size_t n) : size_(n) {
    if (n > kInline) {
      heap_.resize(n);
      slots_ = heap_.data();
    } else {
      slots_ = std::uninitialized_default_construct_n(reinterpret_cast<T*>(inline_), n) - n;
    }
  }
  ~RecordSlots() {
    if (size_ <= kInline) std::destroy_n(slots_, size_);
  }
  RecordSlots(const RecordSlots&) = delete;
  RecordSlots& operator=(const RecordSlots&) = delete;
  T& operator[](size_t i) { return slots_[i]; }
  T* data() { return slots_; }

 private:
  static constexpr size_t kInline = 32;
  alignas(T) std::byte inline_[kInline * sizeof(T)];
  std::vector<T> heap_;
  size_t size_;
  T* slots_;
};

// The road a field's value took: the exact readers, or the general road (which may have run
// the caller's code), or neither (the exception is pending).
enum class Road { Straight, General, Failed };

// Each field is read when its turn comes. An exact dict whose keys are, in declaration order,
// the schema's names (its own name objects or exact strs of the same text) is read in one walk
// instead of one lookup per field.
//
// Every value the reader hands out is one it holds a reference to, from the walk (or the
// lookup) until the next read: whatever Python code runs in between (a __del__, a key's
// __eq__, a conversion's str()) may empty the record but cannot free a value the reader still
// has. The module facts the exact readers go by are taken before the walk, so the readers
// need no lookups of their own. Once the caller's code may have changed the record (the
// general road ran), its user says so with caller_code_ran(): later fields are looked up
// again, and the module facts taken again.
class RecordReader {
 public:
  RecordReader(PyObject* record, const SchemaKeys& keys);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Field i's raw value: `*value` is borrowed from the reader, which keeps it alive until the
  // next read, or null when the field is missing. Returns false with the exception pending
  // when the read itself fails (an interrupt, a lookup error).
  bool read(size_t i, PyObject** value) {
    if (!use_prefetched_) return look_up(i, value);
    current_ = py::Ref::steal(std::exchange(prefetched_[i], nullptr));
    if (i == unread_from_) ++unread_from_;
    *value = current_.get();
    return true;
  }
  void caller_code_ran() {
    use_prefetched_ = false;
    modules_stale_ = true;
  }

  // Field i's value with the null rule of `d` applied: `*value` as read() gives it, or null for
  // a missing or None value that the field allows. False with the exception pending when the
  // read fails or the field is required and null.
  bool read_field(size_t i, const FieldDescriptor& d, PyObject** value) {
    if (!read(i, value)) return false;
    if (*value == Py_None) *value = nullptr;
    return *value || d.allows_null() || raise_null_field(d);
  }

  // Notes the road the last value took (see caller_code_ran) and returns false when it failed.
  bool took(Road road) {
    if (road == Road::General) caller_code_ran();
    return road != Road::Failed;
  }

  // For the exact readers, valid until the next read.
  const exact::Modules& modules() const { return modules_; }

 private:
  // read() once caller code ran or the walk did not fit: a lookup, after taking the module
  // facts again when they may be stale.
  bool look_up(size_t i, PyObject** value);

  PyObject* record_;
  const SchemaKeys& keys_;
  exact::Modules modules_;
  // The walk's values: new references, each handed to current_ when read; the ones never read
  // are released with the reader. Raw pointers rather than Refs, so that only the slots the
  // walk filled cost anything.
  RecordSlots<PyObject*> prefetched_;
  size_t prefetched_count_ = 0;
  size_t unread_from_ = 0;  // the slots below this one have all been read
  bool use_prefetched_ = false;
  bool modules_stale_ = false;
  py::Ref current_;  // keeps the value of the last read alive
};

}  // namespace tevrin::core
