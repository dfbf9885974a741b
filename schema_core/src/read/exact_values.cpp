// Readers of exact built-in values through the C API.
#include "schema_core/src/read/exact_values.h"

#include <datetime.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/binding/names.h"
#include "platform/json/json.h"

namespace tevrin::core {

using py::Ref;

namespace {

// An attribute of an already imported module, read from sys.modules and the module's own dict
// so that no Python code runs (no import hooks, no module __getattr__): the readers below sit
// on roads where the caller's code must not run. A new reference, or null (no exception
// pending) while the module is not imported or lacks the attribute.
Ref imported_attribute(PyObject* module_name, PyObject* attribute) {
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* module = nullptr;
  if (!module_name || !attribute || !modules || !PyDict_CheckExact(modules) ||
      PyDict_GetItemRef(modules, module_name, &module) <= 0) {
    PyErr_Clear();
    return Ref();
  }
  Ref module_ref = Ref::steal(module);
  if (!PyModule_CheckExact(module)) return Ref();
  PyObject* value = nullptr;
  if (PyDict_GetItemRef(PyModule_GetDict(module), attribute, &value) <= 0) {
    PyErr_Clear();
    return Ref();
  }
  return Ref::steal(value);
}


// Whether `fn` (borrowed) is the function `qualname` defined in module `module`.
bool is_function_of(PyObject* fn, const char* module, const char* qualname) {
  if (!fn || !PyFunction_Check(fn)) return false;
  PyObject* own_qualname = reinterpret_cast<PyFunctionObject*>(fn)->func_qualname;  // borrowed
  PyObject* own_module = PyFunction_GetModule(fn);                                   // borrowed
  return own_qualname && own_module && PyUnicode_Check(own_qualname) && PyUnicode_Check(own_module) &&
         PyUnicode_CompareWithASCIIString(own_qualname, qualname) == 0 &&
         PyUnicode_CompareWithASCIIString(own_module, module) == 0;
}

// A type of a C module, looked up only once the module has been imported by someone (a value
// of that type cannot exist before), then kept for the life of the process.
class LazyType {
 public:
  LazyType(py::Name module, py::Name name) : module_(module), name_(name) {}
  PyTypeObject* get() {
    PyTypeObject* type = type_.load(std::memory_order_acquire);
    if (type) return type;
    Ref attr = imported_attribute(py::name(module_), py::name(name_));
    if (!attr || !PyType_Check(attr.get())) return nullptr;
    type = reinterpret_cast<PyTypeObject*>(attr.release());
    PyTypeObject* expected = nullptr;
    if (!type_.compare_exchange_strong(expected, type)) {
      Py_DECREF(type);
      return expected;
    }
    return type;
  }

 private:
  py::Name module_;
  py::Name name_;
  std::atomic<PyTypeObject*> type_{nullptr};
};

// The C implementation's Decimal, whose str() is C code; a pure-Python decimal module gets the
// general road.
LazyType g_decimal_type(py::Name::decimal_module, py::Name::decimal_class);
LazyType g_uuid_type(py::Name::uuid_module, py::Name::uuid_class);

// datetime.timezone's utcoffset as its C function (METH_O), taken from the type when the
// datetime C API is taken: calling it directly saves the method lookup of every call. Null
// when the type does not hold such a method.
std::atomic<PyCFunction> g_zone_utcoffset{nullptr};

PyCFunction zone_utcoffset_function() {
  PyObject* descr = _PyType_Lookup(Py_TYPE(PyDateTime_TimeZone_UTC), py::name(py::Name::utcoffset));  // borrowed
  if (!descr || !Py_IS_TYPE(descr, &PyMethodDescr_Type)) return nullptr;
  const PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(descr)->d_method;
  return (def->ml_flags & (METH_VARARGS | METH_FASTCALL | METH_NOARGS | METH_O | METH_CLASS | METH_STATIC)) == METH_O
             ? def->ml_meth
             : nullptr;
}

// The datetime C API, taken from the capsule of an already imported _datetime (as above,
// without running an import). Before that no date, time or datetime value can exist.
bool datetime_api_ready() {
  if (PyDateTimeAPI) return true;
  Ref capsule = imported_attribute(py::name(py::Name::datetime_module), py::name(py::Name::datetime_capi));
  if (!capsule || !PyCapsule_IsValid(capsule.get(), PyDateTime_CAPSULE_NAME)) return false;
  auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_GetPointer(capsule.get(), PyDateTime_CAPSULE_NAME));
  if (!api) return false;
  PyDateTimeAPI = api;
  g_zone_utcoffset.store(zone_utcoffset_function(), std::memory_order_relaxed);
  return true;
}

Time time_of(int hour, int minute, int second, int microsecond) {
  return Time{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
              static_cast<uint32_t>(microsecond) * 1000u};
}

// The offset of a datetime.timezone (borrowed, of that exact type) in whole minutes, as
// seconds; nullopt when it has seconds or microseconds (isoformat() then writes text the reader
// refuses). Its utcoffset() is C code that hands back the offset the zone holds, so neither the
// call nor dropping the result runs any Python code; nothing is remembered past the call.
std::optional<int32_t> fixed_offset_seconds(PyObject* tz) {
  Ref offset;
  if (PyCFunction utcoffset = g_zone_utcoffset.load(std::memory_order_relaxed)) {
    offset = Ref::steal(utcoffset(tz, Py_None));
  } else {
    PyObject* args[] = {tz, Py_None};
    offset = Ref::steal(
        PyObject_VectorcallMethod(py::name(py::Name::utcoffset), args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  }
  if (!offset || !PyDelta_Check(offset.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  int64_t seconds = int64_t{PyDateTime_DELTA_GET_DAYS(offset.get())} * 86400 + PyDateTime_DELTA_GET_SECONDS(offset.get());
  if (PyDateTime_DELTA_GET_MICROSECONDS(offset.get()) != 0 || seconds % 60 != 0) return std::nullopt;
  return static_cast<int32_t>(seconds);
}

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
    if (!json_tree_ok(items[i], depth)) return false;
  }
  return true;
}

bool json_tree_ok(PyObject* value, unsigned depth) {
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyList_Type || type == &PyTuple_Type || type == &PyDict_Type) {
    bool ok = false;
    Py_BEGIN_CRITICAL_SECTION(value);
    ok = json_items_ok(value, depth + 1);
    Py_END_CRITICAL_SECTION();
    return ok;
  }
  return json_scalar_ok(value, type);
}

Ref json_copy(PyObject* value, unsigned depth);

Ref json_copy_items(PyObject* value, unsigned depth) {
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
      Ref item = json_copy(items[i], depth);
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
    Ref copy = json_copy(item, depth);
    if (!copy) return Ref();
    entries.push_back(Entry{key, std::move(copy)});
  }
  // The code-point order of strs is the byte order of their UTF-8 text.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return PyUnicode_Compare(a.key, b.key) < 0; });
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

Ref json_copy(PyObject* value, unsigned depth) {
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyList_Type || type == &PyTuple_Type || type == &PyDict_Type) {
    Ref out;
    Py_BEGIN_CRITICAL_SECTION(value);
    out = json_copy_items(value, depth + 1);
    Py_END_CRITICAL_SECTION();
    return out;
  }
  return json_scalar_ok(value, type) ? Ref::borrow(value) : Ref();
}

}  // namespace

bool utf8_encodable(PyObject* str) {
  int kind = PyUnicode_KIND(str);
  if (kind == PyUnicode_1BYTE_KIND) return true;
  Py_ssize_t n = PyUnicode_GET_LENGTH(str);
  if (kind == PyUnicode_2BYTE_KIND) {
    const Py_UCS2* data = PyUnicode_2BYTE_DATA(str);
    return std::none_of(data, data + n, [](Py_UCS2 c) { return c >= 0xD800 && c <= 0xDFFF; });
  }
  const Py_UCS4* data = PyUnicode_4BYTE_DATA(str);
  return std::none_of(data, data + n, [](Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; });
}

std::optional<DateTime> read_exact_datetime(const ExactModules& modules, PyObject* value) {
  if (!modules.datetime || !PyDateTime_CheckExact(value)) return std::nullopt;
  DateTime local{Date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
                      static_cast<uint8_t>(PyDateTime_GET_DAY(value))},
                 time_of(PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value),
                         PyDateTime_DATE_GET_SECOND(value), PyDateTime_DATE_GET_MICROSECOND(value))};
  PyObject* tz = PyDateTime_DATE_GET_TZINFO(value);  // borrowed
  if (tz == Py_None || tz == PyDateTime_TimeZone_UTC) return local;
  // Fixed-offset zones only: their utcoffset() is C code.
  if (Py_TYPE(tz) != Py_TYPE(PyDateTime_TimeZone_UTC)) return std::nullopt;
  std::optional<int32_t> seconds = fixed_offset_seconds(tz);
  if (!seconds) return std::nullopt;
  DateTimeResult<DateTime> shifted = shift_to_utc(local, *seconds);
  if (!shifted.ok()) return std::nullopt;
  return shifted.value;
}

std::optional<Date> read_exact_date(const ExactModules& modules, PyObject* value) {
  if (!modules.datetime || !PyDate_CheckExact(value)) return std::nullopt;
  return Date{PyDateTime_GET_YEAR(value), static_cast<uint8_t>(PyDateTime_GET_MONTH(value)),
              static_cast<uint8_t>(PyDateTime_GET_DAY(value))};
}

std::optional<Time> read_exact_time(const ExactModules& modules, PyObject* value) {
  if (!modules.datetime || !PyTime_CheckExact(value)) return std::nullopt;
  if (PyDateTime_TIME_GET_TZINFO(value) != Py_None) return std::nullopt;  // the reader refuses offsets
  return time_of(PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value), PyDateTime_TIME_GET_SECOND(value),
                 PyDateTime_TIME_GET_MICROSECOND(value));
}

namespace {

// The offset of the object slot behind uuid.UUID's `int` member descriptor, or 0 when the class
// no longer reads and formats `int` as the uuid module does (str() then has the last word).
// Kept with the class's version tag, which changes whenever the class or one of its bases is
// modified, so a patched class is looked at again.
Py_ssize_t uuid_int_offset(PyTypeObject* type) {
  static std::atomic<uint64_t> cache{0};  // version tag << 32 | offset
  const uint64_t known = cache.load(std::memory_order_relaxed);
  if (type->tp_version_tag != 0 && known >> 32 == type->tp_version_tag) return static_cast<Py_ssize_t>(known & 0xffffffffu);
  PyObject* int_name = py::name(py::Name::int_);
  PyObject* str_name = py::name(py::Name::dunder_str);
  PyObject* descr = _PyType_Lookup(type, int_name);  // borrowed; assigns a version tag
  Py_ssize_t offset = 0;
  if (descr && Py_IS_TYPE(descr, &PyMemberDescr_Type) && type->tp_getattro == PyObject_GenericGetAttr &&
      is_function_of(_PyType_Lookup(type, str_name), "uuid", "UUID.__str__")) {
    const PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descr)->d_member;
    if (member->type == Py_T_OBJECT_EX && !(member->flags & Py_RELATIVE_OFFSET) && member->offset > 0 &&
        member->offset < type->tp_basicsize) {
      offset = member->offset;
    }
  }
  if (type->tp_version_tag != 0 && offset <= 0xffffffff) {
    cache.store(uint64_t{type->tp_version_tag} << 32 | static_cast<uint64_t>(offset), std::memory_order_relaxed);
  }
  return offset;
}

}  // namespace

namespace {

constexpr int kUuidBytesFlags =
    Py_ASNATIVEBYTES_BIG_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER | Py_ASNATIVEBYTES_REJECT_NEGATIVE;

// The `int` of an exact UUID whose class is unchanged (borrowed from its slot), or null.
PyObject* exact_uuid_int(const ExactModules& modules, PyObject* value) {
  PyTypeObject* type = modules.uuid_type;
  if (!type || Py_TYPE(value) != type) return nullptr;
  const Py_ssize_t offset = uuid_int_offset(type);
  if (offset == 0) return nullptr;
  PyObject* number = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(value) + offset);
  return number && PyLong_CheckExact(number) ? number : nullptr;
}

}  // namespace

// An exact UUID is read from its `int` slot, which is what its own __str__ formats; reading
// it runs no Python code. A changed class is left to the general road (str()).
std::optional<Uuid> read_exact_uuid(const ExactModules& modules, PyObject* value) {
  PyObject* number = exact_uuid_int(modules, value);
  if (!number) return std::nullopt;
  Uuid uuid;
  Py_ssize_t needed = PyLong_AsNativeBytes(number, uuid.bytes.data(), 16, kUuidBytesFlags);
  if (needed < 0 || needed > 16) {
    PyErr_Clear();
    return std::nullopt;
  }
  return uuid;
}

bool is_exact_uuid(const ExactModules& modules, PyObject* value) {
  PyObject* number = exact_uuid_int(modules, value);
  if (!number) return false;
  // Asking for no bytes only measures: the size a buffer would need, or -1 for a negative.
  Py_ssize_t needed = PyLong_AsNativeBytes(number, nullptr, 0, kUuidBytesFlags);
  if (needed < 0) {
    PyErr_Clear();
    return false;
  }
  return needed <= 16;
}

Ref exact_decimal_text(const ExactModules& modules, PyObject* value, std::string_view* text) {
  PyTypeObject* type = modules.decimal_type;
  if (!type || Py_TYPE(value) != type) return Ref();
  Ref str = Ref::steal(PyObject_Str(value));  // the C implementation: no Python code runs
  if (!str || !PyUnicode_IS_ASCII(str.get())) {
    PyErr_Clear();
    return Ref();
  }
  *text = std::string_view(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(str.get())),
                           static_cast<size_t>(PyUnicode_GET_LENGTH(str.get())));
  return str;
}

bool is_plain_decimal_text(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const size_t start = i;
  if (text.size() > start + 1 && text[start] == '0' && text[start + 1] != '.') return false;  // "007"
  size_t digits = 0;
  bool point = false;
  bool nonzero = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      nonzero |= c != '0';
    } else if (c == '.' && !point && i > start && i + 1 < text.size()) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0 && digits <= 28 && !(negative && !nonzero);
}

namespace {

// The tree walk stands in for `json.dumps` and reading its text back, which it matches for the
// json module's own dumps; while json is not imported, or dumps was replaced, the general road
// (which imports json and calls json.dumps) has the last word.
//
// Looking that up costs two dict lookups per value, so once found it is remembered, and dict
// watchers on sys.modules and on json's module dict forget it whenever a "json" or "dumps"
// entry changes (or either dict is cleared or freed). Watchers belong to one interpreter: the
// memory is trusted only in the interpreter that set them.
std::atomic<bool> g_json_verified{false};
std::atomic<PyInterpreterState*> g_json_watching{nullptr};

bool is_json_key(PyObject* key) {
  return !key || (PyUnicode_Check(key) && (PyUnicode_CompareWithASCIIString(key, "json") == 0 ||
                                           PyUnicode_CompareWithASCIIString(key, "dumps") == 0));
}

int forget_json_check(PyDict_WatchEvent event, PyObject*, PyObject* key, PyObject*) noexcept {
  const bool keyed = event == PyDict_EVENT_ADDED || event == PyDict_EVENT_MODIFIED || event == PyDict_EVENT_DELETED;
  if (!keyed || is_json_key(key)) g_json_verified.store(false, std::memory_order_release);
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

bool json_module_is_own() {
  if (g_json_verified.load(std::memory_order_acquire) &&
      g_json_watching.load(std::memory_order_relaxed) == PyInterpreterState_Get()) {
    return true;
  }
  PyObject* json_name = py::name(py::Name::json);
  PyObject* dumps_name = py::name(py::Name::dumps);
  Ref dumps = imported_attribute(json_name, dumps_name);
  if (!dumps || !is_function_of(dumps.get(), "json", "dumps")) return false;
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* module = nullptr;
  if (PyDict_GetItemRef(modules, json_name, &module) > 0) {
    Ref module_ref = Ref::steal(module);
    // No Python code runs between the check above and here, so nothing can have changed yet.
    if (PyModule_CheckExact(module) && watch_json_dicts(PyModule_GetDict(module))) {
      g_json_verified.store(true, std::memory_order_release);
    }
  } else {
    PyErr_Clear();
  }
  return true;
}

}  // namespace

JsonShape json_tree_shape(const ExactModules& modules, PyObject* value) {
  if (!modules.json_own || !json_tree_ok(value, 0)) return JsonShape::Declined;
  PyTypeObject* type = Py_TYPE(value);
  if (type == &PyDict_Type) return JsonShape::Object;
  if (type == &PyList_Type || type == &PyTuple_Type) return JsonShape::Array;
  return JsonShape::Scalar;
}

Ref json_tree_copy(const ExactModules& modules, PyObject* value) {
  return modules.json_own ? json_copy(value, 0) : Ref();
}

ExactModules ExactModules::take(uint8_t needs) {
  ExactModules modules;
  if (needs & kNeedDateTime) modules.datetime = datetime_api_ready();
  if (needs & kNeedDecimal) modules.decimal_type = g_decimal_type.get();
  if (needs & kNeedUuid) modules.uuid_type = g_uuid_type.get();
  if (needs & kNeedJson) modules.json_own = json_module_is_own();
  return modules;
}

}  // namespace tevrin::core
