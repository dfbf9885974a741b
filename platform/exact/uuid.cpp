// The exact reader of uuid.UUID.
#include <atomic>

#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/exact/internal.h"

namespace tevrin::exact {

namespace {

// The offset of the object slot behind uuid.UUID's `int` member descriptor, or 0 when the class
// no longer reads `int` as the uuid module does or its __str__ is another function (str() then
// has the last word).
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
      detail::g_own_uuid_str.is_object(_PyType_Lookup(type, str_name))) {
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

// The value of a UUID's exact int when it is one of 0 .. 2**128 - 1, read from its digits
// (the layout the interpreter's headers give for 3.13): five 30-bit digits hold 150 bits.
static_assert(PyLong_SHIFT == 30, "the digits below are 30-bit");
std::optional<unsigned __int128> uint128_of(PyObject* number) {
  const _PyLongValue& v = reinterpret_cast<const PyLongObject*>(number)->long_value;
  const uintptr_t sign = v.lv_tag & _PyLong_SIGN_MASK;  // 0 positive, 1 zero, 2 negative
  if (sign == 2) return std::nullopt;
  if (sign == 1) return 0;
  const size_t digits = v.lv_tag >> _PyLong_NON_SIZE_BITS;
  if (digits > 5 || (digits == 5 && v.ob_digit[4] >= (1u << (128 - 4 * PyLong_SHIFT)))) return std::nullopt;
  unsigned __int128 value = 0;
  for (size_t i = digits; i-- > 0;) value = value << PyLong_SHIFT | v.ob_digit[i];
  return value;
}

// The `int` of an exact UUID whose class is unchanged (borrowed from its slot), or null.
PyObject* exact_uuid_int(const Modules& modules, PyObject* value) {
  PyTypeObject* type = modules.uuid_type;
  if (!type || Py_TYPE(value) != type) return nullptr;
  // The class's version tag does not follow a change made inside its __str__ (its code or
  // defaults), so that is looked at on every read.
  const Py_ssize_t offset = uuid_int_offset(type);
  if (offset == 0 || !detail::g_own_uuid_str.unchanged()) return nullptr;
  PyObject* number = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(value) + offset);
  return number && PyLong_CheckExact(number) ? number : nullptr;
}

}  // namespace

// An exact UUID is read from its `int` slot, which is what its own __str__ formats; reading
// it runs no Python code. A changed class is left to the general road (str()).
std::optional<Uuid> read_uuid(const Modules& modules, PyObject* value) {
  PyObject* number = exact_uuid_int(modules, value);
  if (!number) return std::nullopt;
  std::optional<unsigned __int128> n = uint128_of(number);
  if (!n) return std::nullopt;
  Uuid uuid;
  for (size_t i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<uint8_t>(*n >> (8 * (15 - i)));
  return uuid;
}

bool is_uuid(const Modules& modules, PyObject* value) {
  PyObject* number = exact_uuid_int(modules, value);
  return number && uint128_of(number).has_value();
}

}  // namespace tevrin::exact
