// Limits read from model fields and descriptor dicts.
#include "django_integration/src/limits.h"

#include "platform/binding/convert.h"
#include "platform/binding/errors.h"

namespace tevrin::django {

namespace {
// An empty `value` and a failed conversion follow one rule: an ordinary exception is discarded and
// the state stays Unusable, any other stays pending as Raised. So 300 gives Value, None gives
// NoLimit and a refused object gives Unusable.
template <class T, bool (*Convert)(PyObject*, T*) noexcept>
LimitRead<T> read_limit(py::Ref value) {
  using State = typename LimitRead<T>::State;
  LimitRead<T> out;
  if (!value) {
    if (!py::discard_ordinary_exception()) out.state = State::Raised;
    return out;
  }
  if (value.get() == Py_None) {
    out.state = State::NoLimit;
    return out;
  }
  if (!Convert(value.get(), &out.value)) {
    if (!py::discard_ordinary_exception()) out.state = State::Raised;
    // Convert had a pointer to this member, so it is zeroed again.
    out.value = 0;
    return out;
  }
  out.state = State::Value;
  return out;
}
}  // namespace

LimitRead<uint64_t> read_u64_limit(py::Ref value) { return read_limit<uint64_t, py::to_u64>(std::move(value)); }

LimitRead<uint32_t> read_u32_limit(py::Ref value) { return read_limit<uint32_t, py::to_u32>(std::move(value)); }

}  // namespace tevrin::django
