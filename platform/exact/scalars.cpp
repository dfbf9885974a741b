// The exact readers of str and int (float, bool and bytes are inline in exact.h).
#include <algorithm>

#include "platform/exact/exact.h"

namespace tevrin::exact {

bool wide_str_utf8_encodable(PyObject* str) {
  const int kind = PyUnicode_KIND(str);
  Py_ssize_t n = PyUnicode_GET_LENGTH(str);
  if (kind == PyUnicode_2BYTE_KIND) {
    const Py_UCS2* data = PyUnicode_2BYTE_DATA(str);
    return std::none_of(data, data + n, [](Py_UCS2 c) { return c >= 0xD800 && c <= 0xDFFF; });
  }
  const Py_UCS4* data = PyUnicode_4BYTE_DATA(str);
  return std::none_of(data, data + n, [](Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; });
}

bool str_utf8(PyObject* str, std::string_view* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
  if (!utf8) return false;
  *text = std::string_view(utf8, static_cast<size_t>(size));
  return true;
}

std::optional<int64_t> read_int_slow(PyObject* value) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();  // out of range: the general road raises it
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

}  // namespace tevrin::exact
