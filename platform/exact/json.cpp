// The exact reader of JSON trees, and the check that json.dumps is json's own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/binding/critical_section.h"
#include "platform/binding/errors.h"
#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/exact/internal.h"
#include "platform/json/json.h"

namespace tevrin::exact {

using py::Ref;

namespace {

bool in_json_int_range(PyObject* value) {
  int overflow = 0;
  PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) return true;
  if (overflow > 0) {
    PyLong_AsUnsignedLongLong(value);
    if (!PyErr_Occurred()) return true;
  }
  PyErr_Clear();
  return false;
}

bool json_scalar_ok(PyObject* value, PyTypeObject* type) {
  if (value == Py_None || value == Py_True || value == Py_False) return true;
  if (type == &PyUnicode_Type) return utf8_encodable(value);
  if (type == &PyLong_Type) return in_json_int_range(value);
  if (type == &PyFloat_Type) return std::isfinite(PyFloat_AS_DOUBLE(value));
  return false;
}

bool json_tree_ok(PyObject* value, unsigned depth);

// Whether exact str `a` comes before `b` in code-point order. Two strs of one-byte code points
// (the usual keys) are compared as bytes, which is that order.
bool code_points_less(PyObject* a, PyObject* b) {
  if (PyUnicode_KIND(a) != PyUnicode_1BYTE_KIND || PyUnicode_KIND(b) != PyUnicode_1BYTE_KIND) {
    return PyUnicode_Compare(a, b) < 0;  // cannot fail for two strs
  }
  const Py_ssize_t a_length = PyUnicode_GET_LENGTH(a);
  const Py_ssize_t b_length = PyUnicode_GET_LENGTH(b);
  const int order = std::memcmp(PyUnicode_1BYTE_DATA(a), PyUnicode_1BYTE_DATA(b),
                                static_cast<size_t>(std::min(a_length, b_length)));
  return order < 0 || (order == 0 && a_length < b_length);
}

bool json_items_ok(PyObject* value, unsigned depth) {
  PyTypeObject* type = Py_TYPE(value);
  if (depth > kJsonMaxDepth) return false;
  if (type == &PyDict_Type) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(value, &pos, &key, &item)) {
      if (!PyUnicode_CheckExact(key) || !utf8_encodable(key) || !json_tree_ok(item, depth)) return false;
    }
    return true;
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(value);
  PyObject** items = PySequence_Fast_ITEMS(value);
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Strs, the usual items, are checked here rather than through a call each.
    PyObject* item = items[i];
    if (Py_TYPE(item) == &PyUnicode_Type ? !utf8_encodable(item) : !json_tree_ok(item, depth)) return false;
  }
  return true;
}

bool json_tree_ok(PyObject* value, unsigned depth) {
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyList_Type || type == &PyTuple_Type || type == &PyDict_Type) {
    py::CriticalSection lock(value);
    return json_items_ok(value, depth + 1);
  }
  return json_scalar_ok(value, type);
}

Ref copy_tree(PyObject* value, unsigned depth);

Ref copy_items(PyObject* value, unsigned depth) {
  if (depth > kJsonMaxDepth) return Ref();
  if (Py_TYPE(value) != &PyDict_Type) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(value);
    PyObject** items = PySequence_Fast_ITEMS(value);
    Ref list = Ref::steal(PyList_New(n));
    if (!list) {
      PyErr_Clear();
      return Ref();
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref item = copy_tree(items[i], depth);
      if (!item) return Ref();
      PyList_SET_ITEM(list.get(), i, item.release());
    }
    return list;
  }
  struct Entry {
    PyObject* key;  // borrowed from the dict, which the caller keeps alive
    Ref value;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(PyDict_GET_SIZE(value)));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(value, &pos, &key, &item)) {
    if (!PyUnicode_CheckExact(key) || !utf8_encodable(key)) return Ref();
    Ref copy = copy_tree(item, depth);
    if (!copy) return Ref();
    entries.push_back(Entry{key, std::move(copy)});
  }
  // The code-point order of strs is the byte order of their UTF-8 text.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return code_points_less(a.key, b.key); });
  Ref out = Ref::steal(PyDict_New());
  if (!out) {
    PyErr_Clear();
    return Ref();
  }
  for (Entry& e : entries) {
    if (PyDict_SetItem(out.get(), e.key, e.value.get()) < 0) {
      PyErr_Clear();
      return Ref();
    }
  }
  return out;
}

Ref copy_tree(PyObject* value, unsigned depth) {
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyList_Type || type == &PyTuple_Type || type == &PyDict_Type) {
    py::CriticalSection lock(value);
    return copy_items(value, depth + 1);
  }
  return json_scalar_ok(value, type) ? Ref::borrow(value) : Ref();
}

// The tree walk stands in for `json.dumps` and reading its text back, which it matches for the
// json module's own dumps; while json is not imported, or dumps was replaced, the general road
// (which imports json and calls json.dumps) has the last word.
//
// Looking that up costs two dict lookups per value, so once found it is remembered, and dict
// watchers on sys.modules and on json's module dict forget it whenever a "json" or "dumps"
// entry changes (or either dict is cleared or freed). Watchers belong to one interpreter: the
// memory is trusted only in the interpreter that set them.
std::atomic<bool> g_json_verified{false};
std::atomic<uint64_t> g_json_changes{0};  // "json" and "dumps" changes the watchers saw
std::atomic<PyInterpreterState*> g_json_watching{nullptr};

bool is_json_key(PyObject* key) {
  return !key || (PyUnicode_Check(key) && (PyUnicode_CompareWithASCIIString(key, "json") == 0 ||
                                           PyUnicode_CompareWithASCIIString(key, "dumps") == 0));
}

int forget_json_check(PyDict_WatchEvent event, PyObject*, PyObject* key, PyObject*) noexcept {
  const bool keyed = event == PyDict_EVENT_ADDED || event == PyDict_EVENT_MODIFIED || event == PyDict_EVENT_DELETED;
  if (!keyed || is_json_key(key)) {
    g_json_changes.fetch_add(1, std::memory_order_acq_rel);
    g_json_verified.store(false, std::memory_order_release);
  }
  return 0;
}

// Watches sys.modules and json's dict (borrowed) for this interpreter; false when it cannot.
bool watch_json_dicts(PyObject* json_dict) {
  static std::mutex registering;
  std::lock_guard lock(registering);
  PyInterpreterState* interp = PyInterpreterState_Get();
  static int watcher = -1;  // for the first interpreter that asks; others check every time
  PyInterpreterState* owner = g_json_watching.load(std::memory_order_acquire);
  if (owner != nullptr && owner != interp) return false;
  if (owner == nullptr) {
    watcher = PyDict_AddWatcher(forget_json_check);
    if (watcher < 0) {
      PyErr_Clear();
      return false;
    }
    g_json_watching.store(interp, std::memory_order_release);
  }
  if (PyDict_Watch(watcher, PyImport_GetModuleDict()) < 0 || PyDict_Watch(watcher, json_dict) < 0) {
    PyErr_Clear();
    return false;
  }
  return true;
}

}  // namespace

namespace detail {

bool json_module_is_own() {
  if (g_json_verified.load(std::memory_order_acquire) &&
      g_json_watching.load(std::memory_order_relaxed) == PyInterpreterState_Get()) {
    return g_own_json_dumps.unchanged();  // the watchers see a new dumps, not a change inside it
  }
  // The lookups below may run a colliding key's __eq__, which may change json or dumps. So the
  // dicts are watched before dumps is looked up, and the answer is remembered only when no
  // change was seen meanwhile; after a change this call declines too.
  Ref module = imported_attribute(py::name(py::Name::json), nullptr);
  if (!module || !PyModule_CheckExact(module.get())) return false;
  PyObject* json_dict = PyModule_GetDict(module.get());  // borrowed
  const bool watched = watch_json_dicts(json_dict);
  const uint64_t changes = g_json_changes.load(std::memory_order_acquire);
  PyObject* dumps = nullptr;
  if (PyDict_GetItemRef(json_dict, py::name(py::Name::dumps), &dumps) < 0) py::discard_exception();
  Ref dumps_ref = Ref::steal(dumps);
  if (!g_own_json_dumps.is(dumps)) return false;
  const bool unchanged = g_json_changes.load(std::memory_order_acquire) == changes;
  if (watched && unchanged) g_json_verified.store(true, std::memory_order_release);
  return unchanged;
}

}  // namespace detail

JsonShape json_shape(const Modules& modules, PyObject* value) {
  if (!modules.json_own || !json_tree_ok(value, 0)) return JsonShape::Declined;
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyDict_Type) return JsonShape::Object;
  if (type == &PyList_Type || type == &PyTuple_Type) return JsonShape::Array;
  return JsonShape::Scalar;
}

Ref json_copy(const Modules& modules, PyObject* value) {
  return modules.json_own ? copy_tree(value, 0) : Ref();
}

}  // namespace tevrin::exact
