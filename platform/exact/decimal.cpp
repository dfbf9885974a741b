// The exact reader of decimal.Decimal.
#include "platform/exact/exact.h"

namespace tevrin::exact {

using py::Ref;

// The C implementation's str() is C code: no Python code runs.
std::optional<DecimalText> read_decimal(const Modules& modules, PyObject* value) {
  PyTypeObject* type = modules.decimal_type;
  if (!type || Py_TYPE(value) != type) return std::nullopt;
  DecimalText read;
  read.str = Ref::steal(PyObject_Str(value));
  if (!read.str || !PyUnicode_IS_ASCII(read.str.get())) {
    PyErr_Clear();
    return std::nullopt;
  }
  // The view points into the buffer that read.str owns, so it is valid only while that reference
  // is held.
  read.text = std::string_view(reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(read.str.get())),
                               static_cast<size_t>(PyUnicode_GET_LENGTH(read.str.get())));
  read.plain = is_plain_decimal_text(read.text);
  return read;
}

std::optional<Decimal> decimal_value(const DecimalText& read) {
  // NaN, Infinity and values past 96 bits or 28 places fail to parse, giving nullopt instead of a
  // rounded value.
  DecimalResult parsed = parse_decimal_exact(read.text);
  if (!parsed.ok()) return std::nullopt;
  return parsed.value;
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
  // Zeros count too: 0.001 has 4 digits. Any 28 digits stay below 2^96 (about 7.9 * 10^28), and
  // one must precede the point, so the scale is at most 27 and plain text always parses exactly.
  // "-0.00" is refused, as parsing would drop its sign.
  return digits > 0 && digits <= 28 && !(negative && !nonzero);
}

}  // namespace tevrin::exact
