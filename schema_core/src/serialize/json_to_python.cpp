// JsonValue -> Python. Unsigned numbers above the signed range stay exact ints: the model holds
// them exactly, and turning them into floats would corrupt the caller's data.
#include "schema_core/src/serialize/json_to_python.h"

#include <type_traits>

#include "platform/binding/new_str.h"

namespace tevrin::core {

using py::Ref;

// Calls `json_value_to_py` for each entry, which calls back here for nested objects, so C++ stack
// use grows with the nesting depth. On failure the partly filled dict is released by its Ref and
// an empty Ref is returned.
Ref json_object_to_dict(const JsonObject& object) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return Ref();
  for (const JsonEntry& entry : object.entries()) {
    Ref key = py::utf8_str(entry.key);
    if (!key) return Ref();
    Ref value = json_value_to_py(entry.value);
    // PyDict_SetItem takes references of its own, so `key` and `value` still release theirs at the
    // end of each turn.
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return Ref();
  }
  return dict;
}

Ref json_value_to_py(const JsonValue& value) {
  return std::visit(
      [](const auto& v) -> Ref {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return Ref::borrow(Py_None);
        } else if constexpr (std::is_same_v<T, bool>) {
          return Ref::borrow(v ? Py_True : Py_False);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          // Going through int64_t would turn 9223372036854775808 (2**63) into a negative number,
          // so the unsigned alternative has its own conversion.
          return Ref::steal(PyLong_FromUnsignedLongLong(v));
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return Ref::steal(PyLong_FromLongLong(v));
        } else if constexpr (std::is_same_v<T, double>) {
          return Ref::steal(PyFloat_FromDouble(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return py::utf8_str(v);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
          if (!list) return Ref();
          // PyList_New leaves the slots null, and a list may be released in that state, so
          // returning halfway is allowed. The list must not reach other code until each slot is
          // filled.
          for (size_t i = 0; i < v.size(); ++i) {
            Ref item = json_value_to_py(v[i]);
            if (!item) return Ref();
            // PyList_SET_ITEM steals the reference, unlike PyDict_SetItem, so `item` has to give
            // it up with release() or it would be dropped twice.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
          }
          return list;
        } else {
          return json_object_to_dict(v);
        }
      },
      value.v);
}

}  // namespace tevrin::core
