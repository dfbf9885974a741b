// validate_names_batch(names): four person-name rules checked on every text of a list, on the
// worker pool.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// The rules, in the order they are checked and reported.
enum class NameRule : uint8_t { TooLong, NoSpace, HasDigits, InvalidCharacters };
inline constexpr size_t kNameRuleCount = 4;
inline constexpr size_t kMaxNameCharacters = 120;

// The rules one name failed, one bit per NameRule.
struct NameCheck {
  uint8_t failed = 0;

  bool valid() const noexcept { return failed == 0; }
  bool fails(NameRule rule) const noexcept { return failed >> static_cast<unsigned>(rule) & 1u; }
};

// Applies the four rules to one UTF-8 text, in one pass over its characters.
NameCheck check_name(std::string_view utf8) noexcept;

// Releases the interpreter lock (the caller holds it) and checks every name on the pool; the
// checks come back in name order. The texts must stay alive until it returns.
std::vector<NameCheck> check_names_parallel(std::span<const std::string_view> names);

// validate_names_batch(names): the body behind the binding layer.
py::Ref validate_names_batch_body(PyObject* const* slots);

}  // namespace tevrin::core
