// RecordReader: the one-walk read of in-order dicts, and lookups otherwise.
#include "schema_core/src/read/record_reader.h"

#include "platform/binding/dict_storage.h"

#include <cstring>
#include <span>
#include <utility>

namespace tevrin::core {

namespace {

// Whether a dict key is the schema's name object or an exact str of the same text, so that a
// lookup by the name would find this entry. Neither case runs any Python code.
bool is_name(PyObject* key, PyObject* name) {
  if (key == name) return true;
  if (!PyUnicode_CheckExact(key)) return false;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(key);
  const int kind = PyUnicode_KIND(key);
  return length == PyUnicode_GET_LENGTH(name) && kind == PyUnicode_KIND(name) &&
         std::memcmp(PyUnicode_DATA(key), PyUnicode_DATA(name), static_cast<size_t>(length) * kind) == 0;
}

// The walk runs no Python code: an exact dict's storage, exact strs compared by their text.
// Each value it stores in `values` is a new reference; `*count` says how many it stored.
bool prefetch_in_order(PyObject* record, const SchemaKeys& keys, PyObject** values, size_t* count) {
#ifdef Py_GIL_DISABLED
  (void)record, (void)keys, (void)values, (void)count;
  return false;  // another thread could change the dict under borrowed values
#else
  const size_t n = keys.names.size();
  if (!PyDict_CheckExact(record) || static_cast<size_t>(PyDict_GET_SIZE(record)) != n) return false;
  // The entries straight from the table where its layout is known, else through the API.
  const std::span<const py::DictEntry> entries = py::str_dict_entries(record);
  const bool in_place = entries.size() == n;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (in_place) {
      key = entries[i].key;
      value = entries[i].value;
    } else if (!PyDict_Next(record, &pos, &key, &value)) {
      key = nullptr;
    }
    if (!key || !is_name(key, keys.names[i].get())) {
      *count = i;
      return false;
    }
    values[i] = Py_NewRef(value);
  }
  *count = n;
  return true;
#endif
}

}  // namespace

RecordReader::RecordReader(PyObject* record, const SchemaKeys& keys)
    : record_(record), keys_(keys), prefetched_(keys.names.size()) {
  // First the lookups that may run the caller's code, then the walk that borrows nothing.
  modules_ = exact::Modules::take(keys.module_needs);
  use_prefetched_ = prefetch_in_order(record, keys, prefetched_.data(), &prefetched_count_);
}

RecordReader::~RecordReader() {
  // Fields are read in order, so the slots before the last one read are empty already.
  for (size_t i = unread_from_; i < prefetched_count_; ++i) Py_XDECREF(prefetched_[i]);
}

bool RecordReader::look_up(size_t i, PyObject** value) {
  if (modules_stale_) {
    modules_ = exact::Modules::take(keys_.module_needs);
    modules_stale_ = false;
  }
  current_.reset();
  RawRead status = read_raw_value(record_, keys_.names[i].get(), &current_);
  if (status == RawRead::Error) return false;
  *value = current_.get();
  return true;
}

}  // namespace tevrin::core
