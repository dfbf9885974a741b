// Straight access to the storage of exact dicts whose keys are all strs: reading a dict's
// entries in insertion order, and putting the values of a fresh copy of a key template in
// place. The layout is this interpreter's own; check_dict_storage(), run when a module is
// imported, compares what the layout gives with what the dict API gives on a table of dicts,
// and until it has agreed every call here declines, so callers keep to the dict API.
#pragma once
#include <cstddef>
#include <span>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::py {

// Checks the layout once per process (a module's exec slot calls it). With
// TEVRIN_DICT_STORAGE=api in the environment the layout is never trusted; with =required a
// layout that does not check out fails the import (false, with ImportError pending).
bool check_dict_storage();

// One entry of a dict: both borrowed from the dict.
struct DictEntry {
  PyObject* key;
  PyObject* value;
};

// The entries of `dict` (borrowed) in insertion order, when it is an exact dict with str keys
// in one combined table and no deleted entries; else empty. They are the dict's own storage:
// good only until Python code can run (anything that could change the dict).
std::span<const DictEntry> str_dict_entries(PyObject* dict);

// A new dict copied from a template: an exact dict whose keys are exact strs, made by
// insertions only. A value put in by its key's position in the template replaces the
// template's value there. The copy is seen by nobody before release(), so putting a value
// straight into its storage is the same as the dict having been made with it; where the
// storage is not to be trusted, the value is set through the dict API instead.
// Users run no Python code between the copy and release(): once the copy is followed by the
// cycle collector, gc.get_objects() could hand it out. (Should code reach it anyway and change
// its table, the later puts notice and go through the API.)
class DictFill {
 public:
  // Copies `tmpl` (borrowed); ok() is false, with the exception pending, when that fails.
  explicit DictFill(PyObject* tmpl);
  DictFill(const DictFill&) = delete;
  DictFill& operator=(const DictFill&) = delete;

  bool ok() const { return static_cast<bool>(dict_); }

  // Puts `value` (a new reference, taken over; null is an error already pending) at the
  // template's `position`, whose key is `key` (borrowed). False with the exception pending.
  bool put(size_t position, PyObject* key, Ref value);

  // The filled dict (new reference).
  Ref release() { return std::move(dict_); }

 private:
  Ref dict_;
  DictEntry* entries_ = nullptr;  // the copy's own storage, or null for the dict API
  size_t size_ = 0;
  const void* keys_ = nullptr;  // the table entries_ lies in
};

}  // namespace tevrin::py
