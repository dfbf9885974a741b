// The rendering of each value kind straight into a Python object, the same texts as
// render_value without the JSON model in between.
#include "schema_core/src/serialize/render_python.h"

#include <type_traits>

#include "platform/base64/base64.h"
#include "platform/binding/new_str.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/serialize/json_to_python.h"

namespace tevrin::core {

using py::Ref;

namespace {

// N must cover the longest text the formatter can write, because the stack buffer's size is not
// passed on. The length the formatter returns bounds the view, so no terminating zero is needed.
template <size_t N, class Format, class T>
Ref format_to_py(Format format, const T& value) {
  char buf[N];
  return py::ascii_str(std::string_view(buf, format(value, buf)));
}

}  // namespace

Ref base64_str(std::string_view bytes) {
  // The maximum character 127 gives an ASCII str with one byte per character, which is what lets
  // the encoder write into it directly. The size has to be exact, since the str is not resized
  // afterwards.
  Ref text = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(base64_encoded_size(bytes.size())), 127));
  if (!text) return Ref();
  base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get())));
  return text;
}

Ref value_to_py(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> Ref {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return py::utf8_str(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return Ref::steal(PyLong_FromLongLong(v));
        } else if constexpr (std::is_same_v<T, double>) {
          // A NaN or infinity would pass through here unchanged; serialize_field filters those out
          // before it calls this function.
          return Ref::steal(PyFloat_FromDouble(v));
        } else if constexpr (std::is_same_v<T, Decimal>) {
          return format_to_py<kDecimalTextMax>(format_decimal, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          // True, False and None are shared objects, so the result takes a reference of its own
          // instead of stealing one.
          return Ref::borrow(v ? Py_True : Py_False);
        } else if constexpr (std::is_same_v<T, Date>) {
          return format_to_py<kDateTextMax>(format_date, v);
        } else if constexpr (std::is_same_v<T, Time>) {
          return format_to_py<kTimeTextMax>(format_time, v);
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return format_to_py<kRfc3339TextMax>(format_rfc3339_utc, v);
        } else if constexpr (std::is_same_v<T, Uuid>) {
          return format_to_py<kUuidTextSize>(format_uuid, v);
        } else if constexpr (std::is_same_v<T, JsonValue>) {
          return json_value_to_py(v);
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return base64_str(v.data);
        } else {
          // Every alternative not named above ends here as None, so a kind added to the variant
          // needs its own branch to be rendered.
          return Ref::borrow(Py_None);
        }
      },
      value.v);
}

}  // namespace tevrin::core
