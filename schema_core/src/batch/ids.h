// validate_ids_batch(ids): the national-ID pattern (eight digits, a hyphen, four digits) checked
// on every text of a list, on the calling thread.
#pragma once
#include <string_view>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// True when `utf8` is exactly eight ASCII digits, '-' and four ASCII digits.
constexpr bool is_national_id(std::string_view utf8) noexcept {
  if (utf8.size() != 13) return false;
  for (size_t i = 0; i < 13; ++i) {
    const char c = utf8[i];
    if (i == 8 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// validate_ids_batch(ids): the body behind the binding layer.
py::Ref validate_ids_batch_body(PyObject* const* slots);

}  // namespace tevrin::core
