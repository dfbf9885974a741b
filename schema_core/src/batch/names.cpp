// validate_names_batch(names): the names are taken (and their UTF-8 read) with the interpreter
// lock held, checked on the pool with it released, and the result built with it held.
#include "schema_core/src/batch/names.h"

#include <bit>
#include <iterator>

#include "platform/binding/convert.h"
#include "platform/binding/gil.h"
#include "platform/binding/list.h"
#include "platform/binding/names.h"
#include "platform/binding/new_str.h"
#include "platform/pool/pool.h"
#include "schema_core/src/batch/unicode_alphabetic.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

using py::Ref;

namespace {

constexpr size_t kNamesPerTask = 1024;

constexpr std::string_view kRuleMessages[kNameRuleCount] = {msg::kNameTooLong, msg::kNameNoSpace,
                                                            msg::kNameHasDigits, msg::kNameInvalidCharacters};

// What one character means to the rules.
enum class CharClass : uint8_t { Allowed, Space, Digit, Invalid };

constexpr CharClass classify(char32_t cp) noexcept {
  if (cp == U' ') return CharClass::Space;
  if (cp >= U'0' && cp <= U'9') return CharClass::Digit;
  if (cp == U'-' || unicode::is_alphabetic(cp)) return CharClass::Allowed;
  return CharClass::Invalid;
}

// The code point that starts at `p` (before `end`), advancing `p` past it. The text comes from
// a str and is well-formed; a malformed sequence would still end inside the text and count as
// one character that no table holds.
char32_t next_code_point(const unsigned char*& p, const unsigned char* end) noexcept {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  size_t more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (more == 0) return 0xFFFFFFFF;  // a stray continuation byte
  char32_t cp = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (p == end || (*p & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = cp << 6 | (*p++ & 0x3F);
  }
  return cp;
}

void add(NameCheck& check, NameRule rule) { check.failed |= static_cast<uint8_t>(1u << static_cast<unsigned>(rule)); }

// The result list, built with the lock held; `valid_key` and `errors_key` are borrowed. Each
// message str is made once and shared.
Ref build_result(const std::vector<NameCheck>& checks, PyObject* valid_key, PyObject* errors_key) {
  Ref messages[kNameRuleCount];
  for (size_t r = 0; r < kNameRuleCount; ++r) {
    messages[r] = py::ascii_str(kRuleMessages[r]);
    if (!messages[r]) return Ref();
  }

  // Appended one by one, not set into a pre-sized list: making each dict and list may run the
  // garbage collector, which must never meet a list with empty slots.
  Ref result = Ref::steal(PyList_New(0));
  if (!result) return Ref();
  for (const NameCheck check : checks) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict || PyDict_SetItem(dict.get(), valid_key, check.valid() ? Py_True : Py_False) < 0) return Ref();
    Ref errors = Ref::steal(PyList_New(std::popcount(check.failed)));
    if (!errors) return Ref();
    Py_ssize_t slot = 0;
    for (size_t r = 0; r < kNameRuleCount; ++r) {
      if (check.fails(static_cast<NameRule>(r))) PyList_SET_ITEM(errors.get(), slot++, Py_NewRef(messages[r].get()));
    }
    if (PyDict_SetItem(dict.get(), errors_key, errors.get()) < 0) return Ref();
    if (PyList_Append(result.get(), dict.get()) < 0) return Ref();
  }
  return result;
}

}  // namespace

NameCheck check_name(std::string_view utf8) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* const end = p + utf8.size();
  size_t characters = 0;
  bool space = false, digit = false, invalid = false;
  while (p < end) {
    switch (classify(next_code_point(p, end))) {
      case CharClass::Space: space = true; break;
      case CharClass::Digit: digit = true; break;
      case CharClass::Invalid: invalid = true; break;
      case CharClass::Allowed: break;
    }
    ++characters;
  }
  NameCheck check;
  if (characters > kMaxNameCharacters) add(check, NameRule::TooLong);
  if (!space) add(check, NameRule::NoSpace);
  if (digit) add(check, NameRule::HasDigits);
  if (invalid) add(check, NameRule::InvalidCharacters);
  return check;
}

std::vector<NameCheck> check_names_parallel(std::span<const std::string_view> names) {
  py::ReleaseGil unlocked;
  return pool::parallel_map<NameCheck>(names.size(), kNamesPerTask, [&](size_t i) { return check_name(names[i]); });
}

Ref validate_names_batch_body(PyObject* const* slots) {
  PyObject* list = slots[0];
  if (!py::list_argument(list, "names")) return Ref();
  PyObject* const valid_key = py::name(py::Name::valid);  // borrowed, kept for the process
  PyObject* const errors_key = py::name(py::Name::errors);
  // A reference to every name first: the UTF-8 texts the workers read live in the str objects.
  std::vector<Ref> held;
  held.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  py::for_each_list_item(list, [&](PyObject* item) {
    held.push_back(Ref::borrow(item));
    return true;
  });
  std::vector<std::string_view> texts;
  texts.reserve(held.size());
  for (const Ref& name : held) {
    std::string_view text;
    if (!py::to_text(name.get(), &text)) return Ref();  // not a str, or a lone surrogate
    texts.push_back(text);
  }

  const std::vector<NameCheck> checks = check_names_parallel(texts);
  return build_result(checks, valid_key, errors_key);
}

}  // namespace tevrin::core
