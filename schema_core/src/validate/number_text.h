// The texts of the numbers that validation messages and params show: plain decimal integers,
// and floats as their shortest round-trip digits laid out positionally, never with an exponent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tevrin::core {

// Room for any text below: the longest float is "-0." with 307 zeros and 17 digits after it
// (a small normal number); the largest finite one has 309 integer digits.
inline constexpr size_t kNumberTextCapacity = 352;

// Writes the float text of `value` into `out` (at least kNumberTextCapacity chars) and returns
// its length. The digits are the shortest that read back as the same double (those of Python's
// repr), with no exponent and no trailing ".0": 5.0 -> "5", 1e-07 -> "0.0000001",
// 1e23 -> "100000000000000000000000". A set sign bit gives a leading "-" (-0.0 -> "-0");
// the infinities are "inf" and "-inf", a NaN "nan".
size_t write_float_text(double value, char* out);

std::string float_text(double value);
std::string unsigned_text(uint64_t value);
std::string signed_text(int64_t value);

}  // namespace tevrin::core
