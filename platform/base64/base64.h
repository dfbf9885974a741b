// Standard padded base64 (RFC 4648 alphabet A-Z a-z 0-9 + /, '=' padding) for byte fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevrin {

// Characters that n bytes encode to: 4 per started group of 3.
constexpr size_t base64_encoded_size(size_t n) { return (n + 2) / 3 * 4; }

// Writes exactly base64_encoded_size(size) characters to out and returns that count.
size_t base64_encode(const uint8_t* data, size_t size, char* out);
std::string base64_encode(std::string_view bytes);

}  // namespace tevrin
