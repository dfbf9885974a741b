// Base64 encoding three bytes at a time, straight into the caller's buffer.
#include "platform/base64/base64.h"

namespace tevrin {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

size_t base64_encode(const uint8_t* data, size_t size, char* out) {
  char* o = out;
  size_t i = 0;
  // Fewer than 3 bytes skip this loop. "Man" is 0x4D616E, whose 6-bit groups 19, 22, 5, 46 give
  // "TWFu".
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    // No mask here: v holds 24 bits, so this shift leaves at most 63.
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
    o += 4;
  }
  const size_t rest = size - i;
  if (rest != 0) {
    // With one byte left, data[i + 1] lies past the input, so it is read only when rest is 2. "M"
    // alone gives "TQ==".
    const uint32_t v = uint32_t{data[i]} << 16 | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
    o += 4;
  }
  return static_cast<size_t>(o - out);
}

std::string base64_encode(std::string_view bytes) {
  // Sized up front, since the pointer form does no bounds check of its own.
  std::string out(base64_encoded_size(bytes.size()), '\0');
  base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
  return out;
}

}  // namespace tevrin
