// Argument binding with the exact TypeError texts and order of checks of our entry points.
#include "platform/binding/args.h"

#include <vector>

#include "platform/binding/errors.h"
#include "platform/binding/lossy_text.h"
#include "platform/binding/messages.h"
#include "platform/binding/ref.h"
#include "platform/text/format.h"

namespace tevrin::py {

std::string ArgumentSpec::full_name() const {
  if (class_name.empty()) return text::format("{}()", function_name);
  return text::format("{}.{}()", class_name, function_name);
}

namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += (i + 1 == names.size()) ? ", and " : ", ";
      }
    }
    out += '\'';
    out.append(names[i]);
    out += '\'';
  }
  return out;
}

// The keyword's text for messages (a keyword is normally a str; anything else is shown by str()).
// A lone surrogate, which UTF-8 cannot carry, is shown as U+FFFD.
std::string keyword_text(PyObject* key) {
  if (PyUnicode_Check(key)) return to_text_lossy(key);
  if (Ref s = Ref::steal(PyObject_Str(key))) return to_text_lossy(s.get());
  // str() itself raised. Its exception is dropped so that the caller's TypeError is raised, with
  // an empty name in it.
  PyErr_Clear();
  return std::string();
}

// The slot whose parameter is named `key`: keyword-only parameters first, then positional.
// Returns -1 when none matches.
Py_ssize_t match_keyword(const ArgumentSpec& spec, PyObject* key) {
  if (!PyUnicode_Check(key)) return -1;
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
  // A str that has no UTF-8 form, such as one with a lone surrogate, counts as no match. The error
  // is cleared because bind_keyword sets its own for -1.
  if (!utf8) {
    PyErr_Clear();
    return -1;
  }
  std::string_view name(utf8, static_cast<size_t>(size));
  for (size_t i = 0; i < spec.keyword_only_count; ++i) {
    // Keyword-only slots come after the positional ones: with 2 positional parameters,
    // keyword_only[0] is slot 2.
    if (spec.keyword_only[i].name == name) return static_cast<Py_ssize_t>(spec.positional_count + i);
  }
  for (size_t i = 0; i < spec.positional_count; ++i) {
    if (spec.positional[i] == name) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

// The range text is used when some positional parameters are optional, the single count otherwise.
// The verb follows the number of arguments given, not the number allowed. Always returns false, so
// callers can return it directly.
bool fail_too_many(const ArgumentSpec& spec, Py_ssize_t nargs) {
  std::string_view verb = nargs == 1 ? "was" : "were";
  if (spec.required_positional == spec.positional_count) {
    set_error(PyExc_TypeError, text::format(msg::kTooManyPositional, spec.full_name(), spec.positional_count,
                                            static_cast<size_t>(nargs), verb));
  } else {
    set_error(PyExc_TypeError, text::format(msg::kTooManyPositionalRange, spec.full_name(), spec.required_positional,
                                            spec.positional_count, static_cast<size_t>(nargs), verb));
  }
  return false;
}

// Binds one keyword; `positional_only_hits` collects keywords naming positional-only parameters.
bool bind_keyword(const ArgumentSpec& spec, PyObject* key, PyObject* value, PyObject** slots,
                  std::vector<std::string_view>& positional_only_hits) {
  Py_ssize_t slot = match_keyword(spec, key);
  if (slot < 0) {
    set_error(PyExc_TypeError, text::format(msg::kUnexpectedKeyword, spec.full_name(), keyword_text(key)));
    return false;
  }
  // Not an error yet: the names are gathered so that check_complete can list them in one message.
  // An unexpected or repeated keyword later in the call still fails first. The slot is left
  // unfilled.
  if (static_cast<size_t>(slot) < spec.positional_only) {
    positional_only_hits.push_back(spec.positional[slot]);
    return true;
  }
  // A filled slot means that the parameter was already given, by position or by an earlier
  // keyword: f(1, a=2) with a first parameter a ends here.
  if (slots[slot]) {
    set_error(PyExc_TypeError, text::format(msg::kMultipleValues, spec.full_name(), spec.slot_name(slot)));
    return false;
  }
  slots[slot] = value;
  return true;
}

bool check_complete(const ArgumentSpec& spec, PyObject** slots, const std::vector<std::string_view>& positional_only_hits) {
  // Tested before the missing arguments, because a positional-only name passed by keyword left its
  // slot null and would otherwise be reported as missing. Only the first kind of failure is
  // raised: positional-only names, then missing positional parameters, then missing keyword-only
  // ones.
  if (!positional_only_hits.empty()) {
    set_error(PyExc_TypeError,
              text::format(msg::kPositionalOnlyAsKeyword, spec.full_name()) + name_list(positional_only_hits));
    return false;
  }
  std::vector<std::string_view> missing;
  // The required parameters are the leading ones. The slots from required_positional up to
  // positional_count may stay null, and the function's body has to handle that.
  for (size_t i = 0; i < spec.required_positional; ++i) {
    if (!slots[i]) missing.push_back(spec.positional[i]);
  }
  if (!missing.empty()) {
    set_error(PyExc_TypeError, text::format(msg::kMissingArguments, spec.full_name(), missing.size(), "positional",
                                            missing.size() == 1 ? "argument" : "arguments") +
                                   name_list(missing));
    return false;
  }
  // `missing` is still empty here, as a missing positional argument has already returned, so it is
  // reused for the keyword-only names.
  for (size_t i = 0; i < spec.keyword_only_count; ++i) {
    if (spec.keyword_only[i].required && !slots[spec.positional_count + i]) missing.push_back(spec.keyword_only[i].name);
  }
  if (!missing.empty()) {
    set_error(PyExc_TypeError, text::format(msg::kMissingArguments, spec.full_name(), missing.size(), "keyword",
                                            missing.size() == 1 ? "argument" : "arguments") +
                                   name_list(missing));
    return false;
  }
  return true;
}

}  // namespace

bool bind_vectorcall(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots) noexcept {
  try {
    // Null marks an unfilled slot for bind_keyword and check_complete, so whatever the caller's
    // array held before must go first.
    for (size_t i = 0; i < spec.slot_count(); ++i) slots[i] = nullptr;
    // Must come before the copy: extra arguments would run into the keyword-only slots or past the
    // end of the array.
    if (static_cast<size_t>(nargs) > spec.positional_count) return fail_too_many(spec, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    // The common call: every parameter by position, no keywords.
    if (!kwnames && static_cast<size_t>(nargs) == spec.positional_count && spec.keyword_only_count == 0) return true;
    std::vector<std::string_view> positional_only_hits;
    if (kwnames) {
      Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
      for (Py_ssize_t k = 0; k < nkw; ++k) {
        // In a vectorcall the keyword values follow the positional ones in `args`. For f(1, b=2),
        // nargs is 1, kwnames is ('b',) and the 2 is args[1].
        if (!bind_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots, positional_only_hits)) return false;
      }
    }
    return check_complete(spec, slots, positional_only_hits);
  } catch (...) {
    // Building the messages and vectors can throw, and an exception leaving a noexcept function
    // would end the process. It becomes a pending Python error instead.
    set_fault(msg::kFaultGeneric);
    return false;
  }
}

// Follows the same steps and order as bind_vectorcall, so both forms raise the same errors for the
// same call. The slots borrow from `args` and `kwargs`, which must outlive their use.
bool bind_tuple_dict(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs, PyObject** slots) noexcept {
  try {
    for (size_t i = 0; i < spec.slot_count(); ++i) slots[i] = nullptr;
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (static_cast<size_t>(nargs) > spec.positional_count) return fail_too_many(spec, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
    std::vector<std::string_view> positional_only_hits;
    if (kwargs) {
      Py_ssize_t pos = 0;
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      // PyDict_Next gives borrowed references in insertion order, so with several bad keywords the
      // first one written in the call is reported.
      while (PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!bind_keyword(spec, key, value, slots, positional_only_hits)) return false;
      }
    }
    return check_complete(spec, slots, positional_only_hits);
  } catch (...) {
    set_fault(msg::kFaultGeneric);
    return false;
  }
}

}  // namespace tevrin::py
