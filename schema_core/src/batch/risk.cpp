// compute_risk_batch(records): the five numbers of every record are read with the interpreter
// lock held, the scores computed on the pool with it released, and the list built with it held.
#include "schema_core/src/batch/risk.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/binding/convert.h"
#include "platform/binding/errors.h"
#include "platform/binding/gil.h"
#include "platform/binding/list.h"
#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/pool/pool.h"

#ifdef __FAST_MATH__
#error "risk scores must be built without -ffast-math: they are compared bit for bit with Python"
#endif

namespace tevrin::core {

using py::Ref;

namespace {

// Record keys in lookup order, with the value a missing key stands for.
constexpr py::Name kKeys[] = {py::Name::credit_score, py::Name::debt_to_income_ratio, py::Name::loan_amount,
                              py::Name::age, py::Name::interest_rate};
constexpr double kDefaults[] = {500.0, 0.3, 100000.0, 30.0, 5.0};
constexpr size_t kKeyCount = std::size(kKeys);
constexpr size_t kLoanAmount = 2;

constexpr size_t kRecordsPerTask = 2048;

// The key strs (interned, from the names table) and their hashes.
struct RiskKeys {
  PyObject* names[kKeyCount];  // borrowed, kept for the process
  Py_hash_t hashes[kKeyCount];

  RiskKeys() {
    for (size_t k = 0; k < kKeyCount; ++k) {
      names[k] = py::name(kKeys[k]);
      hashes[k] = PyObject_Hash(names[k]);  // cached in the str
    }
  }

  // The index of the key equal to `key` (borrowed, an exact str), or kKeyCount.
  size_t index_of(PyObject* key) const {
    for (size_t k = 0; k < kKeyCount; ++k) {
      if (key == names[k]) return k;
    }
    const Py_hash_t hash = PyObject_Hash(key);  // cached in the str; cannot fail for an exact str
    for (size_t k = 0; k < kKeyCount; ++k) {
      if (hash == hashes[k] && PyUnicode_Compare(key, names[k]) == 0) return k;
    }
    return kKeyCount;
  }
};

// Dicts with more entries than this are read by lookups: a pass over them would cost more.
constexpr Py_ssize_t kScanLimit = 16;

enum class Road { Straight, General };

// The straight road for the common record: an exact dict of at most kScanLimit entries, every
// key an exact str, and every value found an exact float, bool or 64-bit int. Reading such a
// record runs no Python code (no __eq__, no __float__), so one pass over its entries gives what
// the five lookups would, in any order. Anything else declines, with nothing changed and no
// exception pending, and the record takes the general road.
Road read_record_straight(PyObject* dict, const RiskKeys& keys, double* values) {
  if (!PyDict_CheckExact(dict) || PyDict_GET_SIZE(dict) > kScanLimit) return Road::General;
  PyObject* found[kKeyCount] = {};  // borrowed from the dict, which nothing changes meanwhile
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return Road::General;
    const size_t k = keys.index_of(key);
    if (k < kKeyCount) found[k] = value;
  }
  for (size_t k = 0; k < kKeyCount; ++k) {
    PyObject* v = found[k];
    if (!v) {
      values[k] = kDefaults[k];
    } else if (const std::optional<double> f = exact::read_float(v)) {
      values[k] = *f;
    } else if (const std::optional<bool> b = exact::read_bool(v)) {
      values[k] = *b ? 1.0 : 0.0;
    } else if (const std::optional<int64_t> i = exact::read_int(v)) {
      values[k] = static_cast<double>(*i);  // rounded to nearest, as the interpreter's conversion does
    } else {
      return Road::General;  // larger ints included: the general road converts or refuses them
    }
  }
  return Road::Straight;
}

// `text` (borrowed str) read as a number, or the loan_amount default. False with the
// encoding error pending for a lone surrogate.
bool loan_amount_of_text(PyObject* text, double* out) {
  std::string_view utf8;
  if (!py::to_text(text, &utf8)) return false;
  *out = parse_number_text(utf8).value_or(kDefaults[kLoanAmount]);
  return true;
}

// A loan_amount the numeric conversion refused: its str() read as a number, or the default.
// False only when str() fails or its text cannot be encoded as UTF-8.
bool loan_amount_from_text(PyObject* value, double* out) {
  py::discard_exception();  // the conversion's refusal; a resumed fault throws instead
  Ref text = Ref::steal(PyObject_Str(value));
  return text && loan_amount_of_text(text.get(), out);
}

// loan_amount: the numeric conversion, then the text fallback. An exact str or None is refused
// by the conversion without running any Python code, so both skip straight to what the
// fallback makes of them (the text itself; "None", which is no number), without raising.
bool read_loan_amount(PyObject* value, double* out) {
  if (PyUnicode_CheckExact(value)) return loan_amount_of_text(value, out);
  if (value == Py_None) {
    *out = kDefaults[kLoanAmount];
    return true;
  }
  return py::to_f64(value, out) || loan_amount_from_text(value, out);
}

// The RiskInput of `item` (borrowed). False with the exception pending.
bool read_record(PyObject* item, const RiskKeys& keys, RiskInput* out) {
  if (!PyDict_Check(item)) {
    py::set_downcast_error(item, "dict");
    return false;
  }
  double values[kKeyCount];
  if (read_record_straight(item, keys, values) == Road::Straight) {
    *out = RiskInput{values[0], values[1], values[2], values[3], values[4]};
    return true;
  }
  Ref record = Ref::borrow(item);  // a stored key's __eq__ or a value's __float__ may change the list
  for (size_t k = 0; k < kKeyCount; ++k) {
    PyObject* found = nullptr;
    // The dict's own entries: a subclass's __getitem__ or __missing__ is never called.
    const int present = PyDict_GetItemRef(record.get(), keys.names[k], &found);
    if (present < 0) return false;
    Ref value = Ref::steal(found);
    if (present == 0) {
      values[k] = kDefaults[k];
    } else if (k == kLoanAmount ? !read_loan_amount(value.get(), &values[k]) : !py::to_f64(value.get(), &values[k])) {
      return false;
    }
  }
  *out = RiskInput{values[0], values[1], values[2], values[3], values[4]};
  return true;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

size_t count_digits(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i - from;
}

}  // namespace

double risk_score(const RiskInput& in) noexcept {
  const double cs = in.credit_score;
  const double t1 = 100.0 - cs / 10.0;
  const double t2 = t1 + 50.0 * in.debt_to_income_ratio;
  const double shifted = in.loan_amount + 1.0;  // rounded before the logarithm: not log1p
  const double t3 = t2 + 2.0 * std::log(shifted);
  const double penalty = in.age >= 25.0 ? 5.0 : 0.0;  // a NaN age takes none
  const double t4 = t3 - penalty;
  const double t5 = t4 + 0.5 * in.interest_rate;
  const double above = cs - 300.0;
  const double m = above > 0.0 ? above : 0.0;  // a NaN difference counts as none
  const double raw = t5 - 0.3 * std::sqrt(m);
  if (raw < 0.0) return 0.0;
  if (raw > 100.0) return 100.0;
  return raw;  // NaN stays NaN
}

std::vector<double> compute_risks_parallel(std::span<const RiskInput> inputs) {
  py::ReleaseGil unlocked;
  return pool::parallel_map<double>(inputs.size(), kRecordsPerTask, [&](size_t i) { return risk_score(inputs[i]); });
}

std::optional<double> parse_number_text(std::string_view text) noexcept {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  const std::string_view unsigned_part = text.substr(start);
  if (equals_ignoring_case(unsigned_part, "inf") || equals_ignoring_case(unsigned_part, "infinity")) {
    return negative ? -kInf : kInf;
  }
  if (equals_ignoring_case(unsigned_part, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }

  // The grammar is checked here; from_chars only converts text already known to match it.
  size_t pos = start;
  const size_t int_digits = count_digits(text, pos);
  pos += int_digits;
  size_t frac_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    frac_digits = count_digits(text, pos + 1);
    pos += 1 + frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  bool exponent_negative = false;
  size_t exponent_begin = 0, exponent_digits = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos] == '-';
      ++pos;
    }
    exponent_begin = pos;
    exponent_digits = count_digits(text, pos);
    if (exponent_digits == 0) return std::nullopt;
    pos += exponent_digits;
  }
  if (pos != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range: past the largest double or below half the smallest. Which one follows from
    // the decimal exponent of the first non-zero digit (magnitude at least 1 or not).
    int64_t exponent = 0;
    for (size_t i = exponent_begin; i < exponent_begin + exponent_digits; ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
    }
    if (exponent_negative) exponent = -exponent;
    // Zeros before the first non-zero digit, the point skipped.
    size_t leading_zeros = 0;
    for (size_t i = start; i < text.size() && (text[i] == '0' || text[i] == '.'); ++i) {
      if (text[i] == '0') ++leading_zeros;
    }
    const int64_t lead = leading_zeros < int_digits ? static_cast<int64_t>(int_digits - leading_zeros) - 1
                                                    : -static_cast<int64_t>(leading_zeros - int_digits) - 1;
    value = exponent + lead >= 0 ? kInf : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;  // cannot happen for text that matched the grammar
  }
  return negative ? -value : value;
}

Ref compute_risk_batch_body(PyObject* const* slots) {
  PyObject* list = slots[0];
  if (!py::list_argument(list, "records")) return Ref();
  const RiskKeys keys;
  std::vector<RiskInput> inputs;
  inputs.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  const bool read = py::for_each_list_item(list, [&](PyObject* item) {
    RiskInput input;
    if (!read_record(item, keys, &input)) return false;
    inputs.push_back(input);
    return true;
  });
  if (!read) return Ref();

  const std::vector<double> scores = compute_risks_parallel(inputs);

  // Floats are not tracked by the garbage collector, so making them never runs it: nothing can
  // meet the pre-sized list while some of its slots are still empty.
  Ref result = Ref::steal(PyList_New(static_cast<Py_ssize_t>(scores.size())));
  if (!result) return Ref();
  for (size_t i = 0; i < scores.size(); ++i) {
    PyObject* score = PyFloat_FromDouble(scores[i]);
    if (!score) return Ref();  // the list frees the items set so far
    PyList_SET_ITEM(result.get(), static_cast<Py_ssize_t>(i), score);
  }
  return result;
}

}  // namespace tevrin::core
