// Reading an optional limit (a maximum length, digits, places) from a Python value, telling a
// usable number from an explicit None (no limit) and from anything unusable (default).
#pragma once
#include <cstdint>
#include <optional>

#include "platform/binding/ref.h"

namespace tevrin::django {

template <class T>
struct LimitRead {
  // Raised: the read or the conversion raised an exception outside Exception (an interrupt),
  // which stays pending for the caller to pass on.
  enum class State { Unusable, NoLimit, Value, Raised };
  State state = State::Unusable;
  T value = 0;

  bool raised() const { return state == State::Raised; }

  // A number, no limit for None, `fallback` for anything unusable.
  std::optional<T> or_default(T fallback) const {
    if (state == State::Value) return value;
    if (state == State::NoLimit) return std::nullopt;
    return fallback;
  }
  // A number, or no limit for None and for anything unusable.
  std::optional<T> or_none() const {
    if (state == State::Value) return value;
    return std::nullopt;
  }
};

// `value` is the result of the read that fetched it: an empty Ref means that the read raised.
// That exception, like a failed conversion's, is discarded here when it is an Exception. 0..2^64-1 through the
// unsigned conversion (an int, or anything with __index__).
LimitRead<uint64_t> read_u64_limit(py::Ref value);
// 0..4294967295 through the conversion to a C long.
LimitRead<uint32_t> read_u32_limit(py::Ref value);

}  // namespace tevrin::django
