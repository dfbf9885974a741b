// The shared-borrow flag of our immutable objects: a count of current readers, or -1 while a
// writer holds the object. Nothing writes our objects after construction, so a shared borrow
// always succeeds; the flag keeps concurrent readers honest on a free-threaded build.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/binding/errors.h"

namespace tevrin::py {

class SharedBorrow {
 public:
  // Takes a shared borrow of `flag`; check ok() afterwards (false: RuntimeError pending).
  explicit SharedBorrow(std::atomic<int64_t>& flag) noexcept : flag_(&flag) {
    int64_t current = flag.load(std::memory_order_relaxed);
    while (true) {
      if (current < 0) {
        set_error(PyExc_RuntimeError, "Already mutably borrowed");
        flag_ = nullptr;
        return;
      }
      if (flag.compare_exchange_weak(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
  }
  ~SharedBorrow() {
    if (flag_) flag_->fetch_sub(1, std::memory_order_release);
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  bool ok() const noexcept { return flag_ != nullptr; }

 private:
  std::atomic<int64_t>* flag_;
};

}  // namespace tevrin::py
