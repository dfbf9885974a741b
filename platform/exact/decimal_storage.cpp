// Reading the C implementation's Decimal from its storage, checked at import against str().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/binding/ref.h"
#include "platform/exact/exact.h"

namespace tevrin::exact {

using py::Ref;

namespace {

// The object as the C implementation lays it out on a 64-bit build: the header, the cached
// hash, the number (flags, exponent, digit count, words used, words allocated, the words) and
// the inline room for small coefficients. Words hold 19 decimal digits each, least
// significant first.
struct NumberStorage {
  uint8_t flags;
  Py_ssize_t exponent;
  Py_ssize_t digits;
  Py_ssize_t length;
  Py_ssize_t allocated;
  uint64_t* words;
};
struct DecimalStorage {
  PyObject_HEAD
  Py_hash_t hash;
  NumberStorage number;
  uint64_t inline_words[4];
};

constexpr uint8_t kNegative = 1;
constexpr uint8_t kSpecial = 2 | 4 | 8;  // infinity, quiet NaN, signalling NaN
constexpr uint64_t kWordRadix = 10'000'000'000'000'000'000ull;

// The exact Decimal type whose layout was found trustworthy (a reference kept for the process),
// or null.
std::atomic<PyTypeObject*> g_trusted_type{nullptr};

std::optional<Decimal> read_storage(PyObject* value) {
  const NumberStorage& n = reinterpret_cast<const DecimalStorage*>(value)->number;
  if (n.flags & kSpecial) return std::nullopt;
  // Two words hold 38 digits; a longer coefficient cannot fit 96 bits.
  if (n.length < 1 || n.length > 2 || n.words == nullptr) return std::nullopt;
  u128 coefficient = n.words[0];
  if (n.length == 2) coefficient += static_cast<u128>(n.words[1]) * kWordRadix;
  if (coefficient > Decimal::kMaxCoefficient) return std::nullopt;
  Decimal d;
  if (n.exponent > 0) {
    // The text of a positive exponent is read with the coefficient multiplied out.
    for (Py_ssize_t i = 0; coefficient != 0 && i < n.exponent; ++i) {
      coefficient *= 10;
      if (coefficient > Decimal::kMaxCoefficient) return std::nullopt;
    }
  } else if (n.exponent < -static_cast<Py_ssize_t>(Decimal::kMaxScale)) {
    return std::nullopt;
  } else {
    d.scale = static_cast<uint8_t>(-n.exponent);
  }
  d.coefficient = coefficient;
  d.negative = (n.flags & kNegative) != 0 && coefficient != 0;
  return d;
}

// Values on both sides of every case the reader distinguishes.
constexpr std::string_view kTable[] = {
    "0", "-0", "0.00", "-0.00", "0E-8", "0E+3", "0E-28", "0E-29", "1", "-1", "1.50", "-12.5", "123.456",
    "0.001", "1E+5", "-1.23E-7", "1E+28", "1E+29", "9999999999999999999", "10000000000000000000",
    "-12345678901234567890.123456789", "79228162514264337593543950335", "79228162514264337593543950336",
    "0.0000000000000000000000000001", "1E-29", "7.9228162514264337593543950335",
    "123456789012345678901234567890123456789", "1.000000000000000000000000000000", "NaN", "-NaN", "sNaN",
    "Infinity", "-Infinity",
};

// Whether the layout read of `value` gives exactly what parsing its str() gives.
bool agrees(PyObject* value) {
  Ref text = Ref::steal(PyObject_Str(value));
  if (!text) return false;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!utf8) return false;
  const DecimalResult parsed = parse_decimal_exact(std::string_view(utf8, static_cast<size_t>(size)));
  const std::optional<Decimal> read = read_storage(value);
  return parsed.ok() ? read && *read == parsed.value : !read;
}

bool layout_agrees(PyTypeObject* type) {
  if (type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(DecimalStorage)) || type->tp_itemsize != 0) return false;
  Ref seven = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "i", 7));
  if (!seven) return false;
  for (std::string_view text : kTable) {
    Ref value = Ref::steal(PyObject_CallFunction(reinterpret_cast<PyObject*>(type), "s#", text.data(),
                                                 static_cast<Py_ssize_t>(text.size())));
    if (!value || Py_TYPE(value.get()) != type) return false;
    const NumberStorage& n = reinterpret_cast<const DecimalStorage*>(value.get())->number;
    // A small coefficient lives in the object itself: where the words pointer must point
    // before anything is read through it.
    const bool small = text.size() < 20;
    if (small && n.words != reinterpret_cast<const DecimalStorage*>(value.get())->inline_words) return false;
    if (!agrees(value.get())) return false;
    if (n.flags & kSpecial) continue;
    // A quotient's coefficient was computed, not parsed.
    Ref quotient = Ref::steal(PyNumber_TrueDivide(value.get(), seven.get()));
    if (!quotient || Py_TYPE(quotient.get()) != type || !agrees(quotient.get())) return false;
  }
  return true;
}

}  // namespace

std::optional<Decimal> read_decimal_storage(PyObject* value) {
  PyTypeObject* type = g_trusted_type.load(std::memory_order_acquire);
  if (!type || Py_TYPE(value) != type) return std::nullopt;
  return read_storage(value);
}

void check_decimal_storage() {
  if (g_trusted_type.load(std::memory_order_acquire)) return;  // a second interpreter, or a reload
  if constexpr (sizeof(void*) != 8) return;
  Ref module = Ref::steal(PyImport_ImportModule("_decimal"));
  Ref type = module ? Ref::steal(PyObject_GetAttrString(module.get(), "Decimal")) : Ref();
  if (type && PyType_Check(type.get()) && layout_agrees(reinterpret_cast<PyTypeObject*>(type.get()))) {
    PyTypeObject* expected = nullptr;
    if (g_trusted_type.compare_exchange_strong(expected, reinterpret_cast<PyTypeObject*>(type.get()))) type.release();
  }
  PyErr_Clear();
}

}  // namespace tevrin::exact
