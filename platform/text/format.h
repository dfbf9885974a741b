// format("a {} b {}", x, y): fills each "{}" of a fixed template with the next argument's text.
// Arguments are string-like or integers. No locale, no iostreams.
#pragma once
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace tevrin::text {

namespace detail {
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s); }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void append_arg(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline void format_rest(std::string& out, std::string_view tmpl) { out.append(tmpl); }

template <class A, class... Rest>
void format_rest(std::string& out, std::string_view tmpl, const A& a, const Rest&... rest) {
  size_t pos = tmpl.find("{}");
  if (pos == std::string_view::npos) {
    out.append(tmpl);
    return;
  }
  out.append(tmpl.substr(0, pos));
  append_arg(out, a);
  format_rest(out, tmpl.substr(pos + 2), rest...);
}
}  // namespace detail

template <class... Args>
std::string format(std::string_view tmpl, const Args&... args) {
  std::string out;
  out.reserve(tmpl.size() + 16 * sizeof...(Args));
  detail::format_rest(out, tmpl, args...);
  return out;
}

}  // namespace tevrin::text
