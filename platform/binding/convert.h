// Scalar conversions from Python objects to native values. Each returns false with the
// conversion's Python exception pending on failure; `obj` is always borrowed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/binding/python.h"

namespace tevrin::py {

// A str (or subclass) as UTF-8. The view points into the str's own cached UTF-8 buffer and
// stays valid while `obj` lives. Not a str: downcast TypeError naming "str"; lone surrogates:
// the interpreter's UnicodeEncodeError.
bool to_text(PyObject* obj, std::string_view* out) noexcept;

// Exactly True or False, or a numpy bool through its __bool__ slot.
bool to_bool(PyObject* obj, bool* out) noexcept;

// Through the interpreter's conversion to a C long (ints, and anything with __index__).
bool to_i64(PyObject* obj, int64_t* out) noexcept;

// An int through the unsigned conversion; other objects through __index__ first.
bool to_u64(PyObject* obj, uint64_t* out) noexcept;

// As to_i64, then a range check to 0..4294967295.
bool to_u32(PyObject* obj, uint32_t* out) noexcept;

// An exact float directly; anything else through the interpreter's float conversion.
bool to_f64(PyObject* obj, double* out) noexcept;

// Bytes from a bytes or bytearray (or subclass), or from any other object that passes the
// interpreter's sequence check and is not a str, item by item through __index__ (0..255).
// A str: TypeError "'str' object cannot be converted to a byte sequence"; not a sequence: the
// downcast TypeError naming "Sequence"; an item out of range: OverflowError "out of range
// integral type conversion attempted"; a non-integer item: the interpreter's TypeError.
bool to_byte_sequence(PyObject* obj, std::string* out) noexcept;

}  // namespace tevrin::py
