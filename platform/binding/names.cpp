// The process-wide table of interned names.
#include "platform/binding/names.h"

#include <array>
#include <atomic>
#include <cassert>
#include <string_view>

namespace tevrin::py {

namespace {

// count_ is the last enumerator, so its value is the number of names. More texts than this do not
// compile, but fewer would leave empty entries at the end.
constexpr size_t kNameCount = static_cast<size_t>(Name::count_);

// In the order of the Name enumerators.
constexpr std::array<std::string_view, kNameCount> kTexts = {
    "isoformat", "utcoffset",   "add_note", "int",       "__str__", "__file__", "json", "dumps",
    "_decimal",  "Decimal",     "uuid",     "UUID",      "_datetime", "datetime_CAPI",
    "base64",    "b64encode",   "decode",   "ascii",
    "valid_count", "error_count", "is_valid", "errors",  "field",   "message", "code",
    "params",
    "mean",      "median",      "stdev",    "min",     "max",     "count",
    "credit_score", "debt_to_income_ratio", "loan_amount", "age", "interest_rate",
    "valid",
};

// Written only under g_making. Readers go without the lock, relying on g_ready.
std::array<PyObject*, kNameCount> g_names{};
std::atomic<bool> g_ready{false};
PyMutex g_making{};

}  // namespace

bool make_names() noexcept {
  // The acquire pairs with the release store below, so a thread that sees true also sees every
  // pointer in g_names.
  if (g_ready.load(std::memory_order_acquire)) return true;
  PyMutex_Lock(&g_making);
  bool ok = true;
  for (size_t i = 0; ok && i < kNameCount; ++i) {
    // Skips names kept from an earlier failed attempt, or made by a thread that held the lock
    // first.
    if (g_names[i]) continue;
    PyObject* made = PyUnicode_FromStringAndSize(kTexts[i].data(), static_cast<Py_ssize_t>(kTexts[i].size()));
    if (made) {
      // Interning may swap the pointer for an equal str that already exists, so the entry is
      // stored afterwards.
      PyUnicode_InternInPlace(&made);
      g_names[i] = made;  // kept for the process
    }
    ok = made != nullptr;
  }
  if (ok) g_ready.store(true, std::memory_order_release);
  PyMutex_Unlock(&g_making);
  return ok;
}

PyObject* name(Name n) noexcept {
  assert(g_ready.load(std::memory_order_relaxed));
  return g_names[static_cast<size_t>(n)];
}

}  // namespace tevrin::py
