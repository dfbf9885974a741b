// New str objects made from native text.
#include "platform/binding/new_str.h"

#include <cstring>

namespace tevrin::py {

Ref ascii_str(std::string_view ascii) {
  Ref text = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(ascii.size()), 127));
  if (text) std::memcpy(PyUnicode_1BYTE_DATA(text.get()), ascii.data(), ascii.size());
  return text;
}

Ref utf8_str(std::string_view utf8) {
  unsigned char high = 0;
  for (const char c : utf8) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return ascii_str(utf8);
  return Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr));
}

}  // namespace tevrin::py
