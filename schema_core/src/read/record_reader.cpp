// RecordReader: the one-walk read of in-order dicts, and lookups otherwise.
#include "schema_core/src/read/record_reader.h"

#include <cstring>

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

bool prefetch_in_order(PyObject* record, const SchemaKeys& keys, PyObject** values) {
#ifdef Py_GIL_DISABLED
  (void)record, (void)keys, (void)values;
  return false;  // another thread could change the dict under borrowed values
#else
  const size_t n = keys.names.size();
  if (!PyDict_CheckExact(record) || static_cast<size_t>(PyDict_GET_SIZE(record)) != n) return false;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (!PyDict_Next(record, &pos, &key, &value) || !is_name(key, keys.names[i])) return false;
    values[i] = value;
  }
  return true;
#endif
}

}  // namespace

RecordReader::RecordReader(PyObject* record, const SchemaKeys& keys)
    : record_(record), keys_(keys), prefetched_(keys.names.size()) {
  use_prefetched_ = prefetch_in_order(record, keys, prefetched_.data());
}

bool RecordReader::read(size_t i, PyObject** value) {
  if (use_prefetched_) {
    // A reference of our own: converting the value may run the caller's code, which may drop
    // the dict's.
    current_ = py::Ref::borrow(prefetched_[i]);
    *value = current_.get();
    return true;
  }
  current_.reset();
  RawRead status = read_raw_value(record_, keys_.names[i], &current_);
  if (status == RawRead::Error) return false;
  *value = current_.get();
  return true;
}

}  // namespace tevrin::core
