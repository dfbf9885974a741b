// A decimal number with a 96-bit unsigned coefficient, a sign and a scale of 0..28.
// value = (negative ? -1 : 1) * coefficient / 10^scale; trailing zeros are kept (1.50 is 150 at scale 2).
#pragma once
#include <cstdint>

namespace tevrin {

using u128 = unsigned __int128;

struct Decimal {
  static constexpr uint32_t kMaxScale = 28;
  static constexpr u128 kMaxCoefficient = (u128{1} << 96) - 1;

  u128 coefficient = 0;  // < 2^96
  bool negative = false;
  uint8_t scale = 0;     // 0..28
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

}  // namespace tevrin
