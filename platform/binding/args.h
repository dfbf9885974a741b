// ArgumentSpec and the binding of positional and keyword arguments into parameter slots, for
// the vectorcall form (functions) and the tuple/dict form (class constructors).
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/binding/python.h"

namespace tevrin::py {

struct KeywordParam {
  std::string_view name;
  bool required = false;
};

// The static description of one callable's parameters. Slots are filled in this order: the
// positional parameters, then the keyword-only ones.
struct ArgumentSpec {
  std::string_view function_name;  // Python name, or "__new__" for a constructor
  const std::string_view* positional = nullptr;
  size_t positional_count = 0;
  size_t positional_only = 0;
  size_t required_positional = 0;
  const KeywordParam* keyword_only = nullptr;
  size_t keyword_only_count = 0;
  std::string_view class_name;  // empty for module functions

  constexpr size_t slot_count() const { return positional_count + keyword_only_count; }
  constexpr std::string_view slot_name(size_t i) const {
    return i < positional_count ? positional[i] : keyword_only[i - positional_count].name;
  }
  // "name()" or "Class.name()".
  std::string full_name() const;
};

// A module function whose parameters are all required and positional-or-keyword, the shape of
// nearly every function of both modules.
template <size_t N>
constexpr ArgumentSpec required_parameters(std::string_view function_name, const std::string_view (&params)[N]) {
  return ArgumentSpec{.function_name = function_name,
                      .positional = params,
                      .positional_count = N,
                      .positional_only = 0,
                      .required_positional = N,
                      .keyword_only = nullptr,
                      .keyword_only_count = 0,
                      .class_name = {}};
}

// Binds into `slots` (slot_count() borrowed pointers; an unfilled slot is null). Returns false
// with the binding TypeError set. `kwnames` is the vectorcall tuple of keyword names or null.
bool bind_vectorcall(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots) noexcept;
// The same for a constructor's (args tuple, kwargs dict or null).
bool bind_tuple_dict(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots) noexcept;

}  // namespace tevrin::py
