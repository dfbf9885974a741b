// A UUID as its 16 bytes, in the order they are written.
#pragma once
#include <array>
#include <cstdint>

namespace tevrin {

struct Uuid {
  std::array<uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace tevrin
