// The scalar conversions used wherever a body turns a Python value into a native number or text.
#include "platform/binding/convert.h"

#include <climits>
#include <string>

#include "platform/binding/errors.h"
#include "platform/binding/messages.h"
#include "platform/binding/ref.h"
#include "platform/text/format.h"

// to_i64 goes through PyLong_AsLong, so a 4-byte long, as on 64-bit Windows, would refuse values
// that fit in int64_t. Such a platform fails to build.
static_assert(sizeof(long) == 8, "the signed 64-bit conversion relies on a 64-bit C long");

namespace tevrin::py {

// The view points into the UTF-8 text cached inside the str, so it is valid only while `obj` is
// alive. Subclasses of str are accepted. A lone surrogate fails with the interpreter's
// UnicodeEncodeError pending.
bool to_text(PyObject* obj, std::string_view* out) noexcept {
  if (!PyUnicode_Check(obj)) {
    set_downcast_error(obj, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
  if (!utf8) return false;
  *out = std::string_view(utf8, static_cast<size_t>(size));
  return true;
}

namespace {
// Accepts null, so the result of a failed lookup can be passed in unchecked.
bool text_equals(PyObject* str, const char* expected) {
  return str && PyUnicode_Check(str) && PyUnicode_CompareWithASCIIString(str, expected) == 0;
}

// True for numpy's bool scalar type ("bool_" or "bool" in the module "numpy"), recognised by
// name so numpy need not be imported. Only reached for values that are not True or False.
bool is_numpy_bool(PyTypeObject* type) {
  Ref name = Ref::steal(PyType_GetName(type));
  if (!text_equals(name.get(), "bool_") && !text_equals(name.get(), "bool")) {
    // A failed name lookup just means "not numpy"; no exception may stay pending from this test.
    PyErr_Clear();
    return false;
  }
  Ref module = Ref::steal(PyType_GetModuleName(type));
  bool numpy = text_equals(module.get(), "numpy");
  PyErr_Clear();
  return numpy;
}
}  // namespace

// Strict: apart from numpy's bool, other objects are refused rather than tested for truth, so 1, 0
// and "" raise the downcast error.
bool to_bool(PyObject* obj, bool* out) noexcept {
  if (obj == Py_True) {
    *out = true;
    return true;
  }
  if (obj == Py_False) {
    *out = false;
    return true;
  }
  PyTypeObject* type = Py_TYPE(obj);
  if (is_numpy_bool(type)) {
    inquiry nb_bool = type->tp_as_number ? type->tp_as_number->nb_bool : nullptr;
    if (!nb_bool) {
      try {
        set_error(PyExc_TypeError, text::format(msg::kNoBoolConversion, qualified_type_name(type)));
      } catch (...) {
        set_fault(msg::kFaultGeneric);
      }
      return false;
    }
    // The slot gives 1 or 0, or -1 with its own exception pending, which is passed on.
    int r = nb_bool(obj);
    if (r < 0) return false;
    *out = r != 0;
    return true;
  }
  set_downcast_error(obj, "bool");
  return false;
}

bool to_i64(PyObject* obj, int64_t* out) noexcept {
  // PyLong_AsLong, not the long-long form: its OverflowError text is the one callers see.
  long v = PyLong_AsLong(obj);
  // -1 is both a valid value and the error mark, so only a pending exception tells them apart. The
  // same test recurs in the conversions below.
  if (v == -1 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool to_u64(PyObject* obj, uint64_t* out) noexcept {
  if (PyLong_Check(obj)) {
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    *out = v;
    return true;
  }
  // PyLong_AsUnsignedLongLong takes only int objects, so others go through __index__ first. A
  // float has none and fails with TypeError.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool to_u32(PyObject* obj, uint32_t* out) noexcept {
  int64_t v = 0;
  if (!to_i64(obj, &v)) return false;
  // Read as signed first, so -1 and 4294967296 both get this message. Values beyond int64_t have
  // already failed in to_i64 with the interpreter's text.
  if (v < 0 || v > static_cast<int64_t>(UINT32_MAX)) {
    set_error(PyExc_OverflowError, msg::kOutOfRangeIntegral);
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool to_f64(PyObject* obj, double* out) noexcept {
  if (PyFloat_CheckExact(obj)) {
    *out = PyFloat_AS_DOUBLE(obj);
    return true;
  }
  // Reached by float subclasses, ints and objects with __float__ or __index__.
  double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool to_byte_sequence(PyObject* obj, std::string* out) noexcept {
  try {
    if (PyBytes_Check(obj)) {
      out->assign(PyBytes_AS_STRING(obj), static_cast<size_t>(PyBytes_GET_SIZE(obj)));
      return true;
    }
    if (PyByteArray_Check(obj)) {
      out->assign(PyByteArray_AS_STRING(obj), static_cast<size_t>(PyByteArray_GET_SIZE(obj)));
      return true;
    }
    // A str also passes PySequence_Check, so it has to be refused before that test.
    if (PyUnicode_Check(obj)) {
      set_error(PyExc_TypeError, msg::kStrNotByteSequence);
      return false;
    }
    if (!PySequence_Check(obj)) {
      set_downcast_error(obj, "Sequence");
      return false;
    }
    Ref iter = Ref::steal(PyObject_GetIter(obj));
    if (!iter) return false;
    // Items are appended as they are read, so a failure leaves the earlier ones in *out: [1, 300]
    // fails with one byte stored.
    out->clear();
    while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
      long v = PyLong_AsLong(item.get());
      if (v == -1 && PyErr_Occurred()) return false;
      if (v < 0 || v > 255) {
        set_error(PyExc_OverflowError, msg::kOutOfRangeIntegral);
        return false;
      }
      out->push_back(static_cast<char>(v));
    }
    // PyIter_Next returns null both at the end and when the iterator raises; only a pending
    // exception shows which.
    return !PyErr_Occurred();
  } catch (...) {
    set_fault(msg::kFaultGeneric);
    return false;
  }
}

}  // namespace tevrin::py
