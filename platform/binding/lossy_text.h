// Text of a str for display: UTF-8 with each lone surrogate shown as U+FFFD, for messages that
// quote Python text which need not be valid Unicode.
#pragma once
#include <string>

#include "platform/binding/python.h"

namespace tevrin::py {

// `str` (borrowed) must be a str or str subclass (the caller checks). Cannot fail and leaves
// no exception pending.
std::string to_text_lossy(PyObject* str);

}  // namespace tevrin::py
