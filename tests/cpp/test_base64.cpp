// Base64 facility: the RFC 4648 vectors, both ends of the alphabet, and every length against
// a plain bit-by-bit reference.
#include <gtest/gtest.h>

#include <string>

#include "platform/base64/base64.h"

namespace tevrin {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},  {std::string_view("\0\0\0", 3), "AAAA"}, {"\xFF\xFF\xFF", "////"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text);
}

// Six bits at a time from the bit string, independent of the three-byte grouping.
std::string reference(const std::string& bytes) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bits;
  for (const unsigned char c : bytes) {
    for (int i = 7; i >= 0; --i) bits.push_back(((c >> i) & 1) ? '1' : '0');
  }
  while (bits.size() % 6 != 0) bits.push_back('0');
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 6) out.push_back(alphabet[std::stoul(bits.substr(i, 6), nullptr, 2)]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

TEST(Base64, EveryLengthMatchesReference) {
  std::string bytes;
  for (size_t n = 0; n <= 300; ++n) {
    ASSERT_EQ(base64_encoded_size(n), reference(bytes).size());
    char buf[512];
    const size_t written = base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), n, buf);
    ASSERT_EQ(std::string(buf, written), reference(bytes)) << "length " << n;
    bytes.push_back(static_cast<char>(n * 37 + 11));  // walks through all byte values
  }
}

}  // namespace
}  // namespace tevrin
