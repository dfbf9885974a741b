// Releases the interpreter lock for a scope of pure native work; no Python object may be
// touched until the scope ends and the thread state is restored.
#pragma once
#include "platform/binding/python.h"

namespace tevrin::py {

class ReleaseGil {
 public:
  ReleaseGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace tevrin::py
