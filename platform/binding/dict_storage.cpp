// The storage of str-keyed dicts, read and filled in place once it has been checked against
// the dict API.
#include "platform/binding/dict_storage.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevrin::py {

namespace {

// The key table of a dict as this interpreter lays it out: a header, then the hash index of
// 1 << log2_index_bytes bytes, then the entries. A table of kind kStrKeys stores each entry
// as a key and a value (the key's hash is the str's own); one in a dict without separate
// values holds the values too.
struct KeysHeader {
  Py_ssize_t refcount;
  uint8_t log2_size;
  uint8_t log2_index_bytes;
  uint8_t kind;
  uint32_t version;
  Py_ssize_t usable;
  Py_ssize_t entry_count;  // entries written, deleted ones included
};
static_assert(sizeof(KeysHeader) == 32, "the index follows the header directly");
constexpr uint8_t kStrKeys = 1;

std::atomic<bool> g_trusted{false};

// Whether the cycle collector follows `value`: PyObject_IS_GC without the call.
bool may_hold_cycles(PyObject* value) {
  PyTypeObject* type = Py_TYPE(value);
  return PyType_IS_GC(type) && (type->tp_is_gc == nullptr || type->tp_is_gc(value));
}

const KeysHeader* keys_of(PyObject* dict) {
  return reinterpret_cast<const KeysHeader*>(reinterpret_cast<PyDictObject*>(dict)->ma_keys);
}

// The entries of an exact, combined, str-keyed dict without deleted entries, going by the
// layout above whether or not it was checked; else empty.
std::span<DictEntry> entries_by_layout(PyObject* dict) {
#ifdef Py_GIL_DISABLED
  (void)dict;
  return {};  // another thread may change the dict under the borrowed entries
#else
  if (!PyDict_CheckExact(dict)) return {};
  auto* d = reinterpret_cast<PyDictObject*>(dict);
  if (d->ma_values != nullptr) return {};
  const KeysHeader* keys = keys_of(dict);
  if (keys->kind != kStrKeys || keys->entry_count != d->ma_used) return {};
  char* index = reinterpret_cast<char*>(const_cast<KeysHeader*>(keys)) + sizeof(KeysHeader);
  auto* entries = reinterpret_cast<DictEntry*>(index + (size_t{1} << keys->log2_index_bytes));
  return {entries, static_cast<size_t>(d->ma_used)};
#endif
}

// ---- The check ----------------------------------------------------------------------------

// Whether `dict` holds exactly keys[i] -> values[i] in this order by the layout, by lookups
// and by iteration.
bool holds(PyObject* dict, const std::vector<Ref>& keys, const std::vector<PyObject*>& values) {
  std::span<DictEntry> entries = entries_by_layout(dict);
  if (entries.size() != keys.size() || PyDict_GET_SIZE(dict) != static_cast<Py_ssize_t>(keys.size())) return false;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (entries[i].key != keys[i].get() || entries[i].value != values[i]) return false;
    if (!PyDict_Next(dict, &pos, &key, &value) || key != keys[i].get() || value != values[i]) return false;
    PyObject* found = nullptr;
    if (PyDict_GetItemRef(dict, keys[i].get(), &found) <= 0) return false;
    Py_DECREF(found);
    if (found != values[i]) return false;
  }
  return !PyDict_Next(dict, &pos, &key, &value);
}

// One size of the table: a template read in place, a copy filled in place and then read
// through the dict API, the template left as it was, and the dicts the layout must decline.
bool size_agrees(size_t n) {
  std::vector<Ref> keys;
  std::vector<PyObject*> nones(n, Py_None);
  Ref tmpl = Ref::steal(PyDict_New());
  if (!tmpl) return false;
  for (size_t i = 0; i < n; ++i) {
    // Keys of every str width.
    const std::string text = (i % 3 == 0 ? "k" : i % 3 == 1 ? "\xc3\xa9" : "\xe2\x82\xac") + std::to_string(i);
    keys.push_back(Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()))));
    if (!keys.back() || PyDict_SetItem(tmpl.get(), keys.back().get(), Py_None) < 0) return false;
  }
  if (!holds(tmpl.get(), keys, nones)) return false;
  if (n == 0) return true;  // an empty copy shares the interpreter's one empty table

  Ref copy = Ref::steal(PyDict_Copy(tmpl.get()));
  if (!copy || keys_of(copy.get()) == keys_of(tmpl.get()) || keys_of(copy.get())->refcount != 1) return false;
  std::span<DictEntry> entries = entries_by_layout(copy.get());
  if (entries.size() != n) return false;
  std::vector<Ref> owned;
  std::vector<PyObject*> values;
  for (size_t i = 0; i < n; ++i) {
    owned.push_back(Ref::steal(PyLong_FromSize_t(i + 1'000'000)));
    if (!owned.back()) return false;
    values.push_back(owned.back().get());
    entries[i].value = Py_NewRef(values.back());  // replaces None, which needs no release
  }
  if (!holds(copy.get(), keys, values) || !holds(tmpl.get(), keys, nones)) return false;

  // A deleted entry leaves a hole in the entries: declined.
  if (PyDict_DelItem(copy.get(), keys[0].get()) < 0 || !entries_by_layout(copy.get()).empty()) return false;
  return true;
}

bool layout_agrees() {
  if (PyDict_Type.tp_basicsize != static_cast<Py_ssize_t>(sizeof(PyDictObject))) return false;
  // A table of each index width up to two bytes, full and nearly empty. Wider indexes are
  // found by the same formula (1 << log2_index_bytes), so they are not built here.
  for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 16, 21, 22, 23, 43, 44, 100, 130, 171, 172, 1000}) {
    if (!size_agrees(n)) return false;
  }
  // Keys of other types: declined.
  Ref general = Ref::steal(Py_BuildValue("{i:O}", 1, Py_None));
  return general && entries_by_layout(general.get()).empty();
}

}  // namespace

bool check_dict_storage() {
  if (g_trusted.load(std::memory_order_acquire)) return true;
  // TEVRIN_DICT_STORAGE=api keeps every dict to the dict API, and =required fails the import
  // where the layout does not check out (the tests compare the two roads).
  const char* road = std::getenv("TEVRIN_DICT_STORAGE");
  const std::string_view wanted = road ? road : "";
  if (wanted == "api") return true;
  if (layout_agrees()) g_trusted.store(true, std::memory_order_release);
  PyErr_Clear();
  if (wanted == "required" && !g_trusted.load(std::memory_order_acquire)) {
    PyErr_SetString(PyExc_ImportError, "TEVRIN_DICT_STORAGE=required: this interpreter's dict layout did not check out");
    return false;
  }
  return true;
}

std::span<const DictEntry> str_dict_entries(PyObject* dict) {
  if (!g_trusted.load(std::memory_order_relaxed)) return {};
  return entries_by_layout(dict);
}

DictFill::DictFill(PyObject* tmpl) : dict_(Ref::steal(PyDict_Copy(tmpl))) {
  if (!dict_) return;
  // Only a table of the copy's own may be filled in place.
  if (!g_trusted.load(std::memory_order_relaxed) || keys_of(dict_.get())->refcount != 1) return;
  std::span<DictEntry> entries = entries_by_layout(dict_.get());
  entries_ = entries.data();
  size_ = entries.size();
  keys_ = reinterpret_cast<PyDictObject*>(dict_.get())->ma_keys;
}

bool DictFill::put(size_t position, PyObject* key, Ref value) {
  if (!value) return false;
  // In place only while the table is the one the copy was made with and holds `key` there;
  // else (code that reached the dict changed it meanwhile) through the API.
  if (position >= size_ || reinterpret_cast<PyDictObject*>(dict_.get())->ma_keys != keys_ ||
      entries_[position].key != key) {
    return PyDict_SetItem(dict_.get(), key, value.get()) == 0;
  }
  DictEntry& entry = entries_[position];
  PyObject* old = std::exchange(entry.value, value.release());
  // A dict holding only atomic values is left out of the cycle collector; one that holds a
  // container must be in it, as an insertion through the API would have made it. (The
  // collector may untrack a dict again, so this is asked each time.)
  if (may_hold_cycles(entry.value) && !PyObject_GC_IsTracked(dict_.get())) PyObject_GC_Track(dict_.get());
  Py_DECREF(old);  // the template's value (which the template holds too), or one put here before
  return true;
}

}  // namespace tevrin::py
