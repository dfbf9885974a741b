// An internal fault: a broken invariant that aborts the current computation. Thrown anywhere
// in native code (worker threads included); the entry guard of the binding layer turns it into
// the Python fault exception where the call returns to Python.
#pragma once
#include <exception>
#include <string>
#include <utility>

namespace tevrin {

class Fault : public std::exception {
 public:
  explicit Fault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace tevrin
