// The validation result dict of every validating function, built from a ValidationReport.
#include "schema_core/src/validate/result_dict.h"

#include <atomic>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "platform/binding/dict_storage.h"
#include "platform/binding/names.h"
#include "platform/binding/new_str.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

using py::Name;
using py::Ref;

namespace {

// Error codes and param keys come from a small fixed set: those are made once, by
// make_result_strs(), and shared (strs are immutable).
constexpr std::string_view kFixed[] = {
    msg::kCodeRequired,  msg::kCodeInvalid,  msg::kCodeMaxLength,   msg::kCodeMinLength,
    msg::kCodeMinValue,  msg::kCodeMaxValue, msg::kCodeMaxDigits,   msg::kCodeMaxDecimalPlaces,
    msg::kParamLength,   msg::kParamDecimalPlaces,
};
PyObject* g_fixed[std::size(kFixed)] = {};  // kept for the process
// The keys of a result dict and of an error dict, in their order, each to None: the dicts
// are copies of these, filled by position. Kept for the process.
PyObject* g_result_template = nullptr;
PyObject* g_error_template = nullptr;
std::atomic<bool> g_fixed_ready{false};
PyMutex g_fixed_making{};

// A dict of `keys` (borrowed) in this order, each to None (new reference); empty with the
// exception pending.
PyObject* keys_to_none(std::initializer_list<PyObject*> keys) {
  Ref dict = Ref::steal(PyDict_New());
  for (PyObject* key : keys) {
    if (!dict || PyDict_SetItem(dict.get(), key, Py_None) < 0) return nullptr;
  }
  return dict.release();
}


}  // namespace

Ref make_result_dict(uint64_t valid_count, uint64_t error_count, PyObject* errors) {
  py::DictFill dict(g_result_template);
  if (!dict.ok() ||
      !dict.put(kValidCountAt, py::name(Name::valid_count), Ref::steal(PyLong_FromUnsignedLongLong(valid_count))) ||
      !dict.put(kErrorCountAt, py::name(Name::error_count), Ref::steal(PyLong_FromUnsignedLongLong(error_count))) ||
      !dict.put(kIsValidAt, py::name(Name::is_valid), Ref::borrow(error_count == 0 ? Py_True : Py_False)) ||
      !dict.put(kErrorsAt, py::name(Name::errors), Ref::borrow(errors))) {
    return Ref();
  }
  return dict.release();
}

Ref fixed_or_new_str(std::string_view s) {
  for (size_t i = 0; i < std::size(kFixed); ++i) {
    if (kFixed[i] == s) return Ref::borrow(g_fixed[i]);
  }
  return py::utf8_str(s);
}

Ref error_to_dict(const ValidationError& error, RecentTexts* texts) {
  auto text_str = [texts](std::string_view text) { return texts ? texts->str(text) : py::utf8_str(text); };
  py::DictFill dict(g_error_template);
  if (!dict.ok() || !dict.put(kFieldAt, py::name(Name::field), text_str(error.field)) ||
      !dict.put(kMessageAt, py::name(Name::message), text_str(error.message)) ||
      !dict.put(kCodeAt, py::name(Name::code), fixed_or_new_str(error.code))) {
    return Ref();
  }
  Ref params = Ref::steal(PyDict_New());
  if (!params) return Ref();
  for (const auto& [key, value] : error.params) {
    Ref k = fixed_or_new_str(key);
    Ref v = text_str(value);
    if (!k || !v || PyDict_SetItem(params.get(), k.get(), v.get()) < 0) return Ref();
  }
  if (!dict.put(kParamsAt, py::name(Name::params), std::move(params))) return Ref();
  return dict.release();
}

bool make_result_strs() noexcept {
  if (g_fixed_ready.load(std::memory_order_acquire)) return true;
  PyMutex_Lock(&g_fixed_making);
  bool ok = true;
  for (size_t i = 0; ok && i < std::size(kFixed); ++i) {
    if (!g_fixed[i]) g_fixed[i] = py::utf8_str(kFixed[i]).release();
    ok = g_fixed[i] != nullptr;
  }
  if (ok && !g_result_template) {
    g_result_template = keys_to_none({py::name(Name::valid_count), py::name(Name::error_count),
                                      py::name(Name::is_valid), py::name(Name::errors)});
    ok = g_result_template != nullptr;
  }
  if (ok && !g_error_template) {
    g_error_template = keys_to_none(
        {py::name(Name::field), py::name(Name::message), py::name(Name::code), py::name(Name::params)});
    ok = g_error_template != nullptr;
  }
  if (ok) g_fixed_ready.store(true, std::memory_order_release);
  PyMutex_Unlock(&g_fixed_making);
  return ok;
}

Ref RecentTexts::str(std::string_view text) {
  for (const Entry& e : entries_) {
    if (e.object && e.text == text) return Ref::borrow(e.object.get());
  }
  Ref made = py::utf8_str(text);
  if (!made) return Ref();
  Entry& slot = entries_[next_++ % entries_.size()];
  slot.text.assign(text);
  slot.object = Ref::borrow(made.get());
  return made;
}

bool ErrorList::append(std::span<const ValidationError> errors) {
  for (const ValidationError& error : errors) {
    if (!append(error_to_dict(error, &texts_))) return false;
  }
  return true;
}

bool ErrorList::append(Ref entry) {
  if (!entry) return false;
  entries_.push_back(std::move(entry));
  return true;
}

Ref ErrorList::result_dict(uint64_t valid_count) {
  // Filled by position: no Python code runs until the list is complete.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(entries_.size())));
  if (!list) return Ref();
  for (size_t i = 0; i < entries_.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entries_[i].release());
  }
  const uint64_t count = entries_.size();
  entries_.clear();
  return make_result_dict(valid_count, count, list.get());
}

Ref report_to_dict(const ValidationReport& report) {
  // Filled by position: no Python code runs until the list is complete.
  Ref errors = Ref::steal(PyList_New(static_cast<Py_ssize_t>(report.errors.size())));
  if (!errors) return Ref();
  RecentTexts texts;
  for (size_t i = 0; i < report.errors.size(); ++i) {
    Ref entry = error_to_dict(report.errors[i], &texts);
    if (!entry) return Ref();
    PyList_SET_ITEM(errors.get(), static_cast<Py_ssize_t>(i), entry.release());
  }
  return make_result_dict(report.valid_count, report.error_count, errors.get());
}

}  // namespace tevrin::core
