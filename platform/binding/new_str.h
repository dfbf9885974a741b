// New str objects made from native text.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/binding/ref.h"

namespace tevrin::py {

// A new str of ASCII text (the caller guarantees every byte is below 0x80), copied straight
// into a compact str. Empty with an exception pending on failure.
Ref ascii_str(std::string_view ascii);

// A new str of UTF-8 text; ASCII text takes the copy above instead of a decode. Empty with an
// exception pending on failure (invalid UTF-8 included).
Ref utf8_str(std::string_view utf8);

// A new list of new strs, one per UTF-8 text in order. Empty with an exception pending on
// failure.
Ref utf8_str_list(std::span<const std::string> texts);

}  // namespace tevrin::py
