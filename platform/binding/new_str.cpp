// New str objects made from native text.
#include "platform/binding/new_str.h"

#include <cstring>

namespace tevrin::py {

Ref ascii_str(std::string_view ascii) {
  // A maximum character of 127 selects the compact ASCII layout with one byte per character, which
  // makes the plain copy below valid.
  Ref text = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(ascii.size()), 127));
  if (text) std::memcpy(PyUnicode_1BYTE_DATA(text.get()), ascii.data(), ascii.size());
  return text;
}

Ref utf8_str(std::string_view utf8) {
  // ORs all bytes together, so bit 7 ends up set if any byte has it. For "é" (C3 A9) the result is
  // EB, which goes to the decoder.
  unsigned char high = 0;
  for (const char c : utf8) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return ascii_str(utf8);
  return Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr));
}

Ref utf8_str_list(std::span<const std::string> texts) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return Ref();
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* text = utf8_str(texts[i]).release();
    // The list may be dropped half filled, because its unset slots are null and list deallocation
    // accepts that.
    if (!text) return Ref();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);  // steals
  }
  return list;
}

}  // namespace tevrin::py
