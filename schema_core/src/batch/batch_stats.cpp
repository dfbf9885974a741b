// batch_stats(values): the list is copied into doubles with the interpreter lock held; the fold
// and the sort run on the pool with it released (once each); the dict is built with it held.
#include "schema_core/src/batch/batch_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/binding/convert.h"
#include "platform/binding/gil.h"
#include "platform/binding/list.h"
#include "platform/binding/names.h"
#include "platform/exact/exact.h"
#include "platform/pool/pool.h"

#ifdef __FAST_MATH__
#error "batch statistics must be built without -ffast-math: NaN handling and the sums depend on IEEE rules"
#endif

namespace tevrin::core {

using py::Ref;

namespace {

// Values per fold piece. Pieces are cut by position alone and combined left to right, so the
// order in which partial sums meet is fixed by the count, not by the worker count.
constexpr size_t kFoldPiece = 4096;
constexpr size_t kPiecesPerTask = 4;

StatsFold fold_piece(const double* v, size_t n) {
  StatsFold f;
  for (size_t i = 0; i < n; ++i) {
    const double x = v[i];
    f.sum += x;
    f.sum_of_squares += x * x;
    if (x < f.min) f.min = x;
    if (x > f.max) f.max = x;
  }
  return f;
}

// Left piece, then right piece; on a tie the left extreme stays, so among equal values (0.0 and
// -0.0 included) the earliest in list order is the one reported.
void combine(StatsFold& left, const StatsFold& right) {
  left.sum += right.sum;
  left.sum_of_squares += right.sum_of_squares;
  if (right.min < left.min) left.min = right.min;
  if (right.max > left.max) left.max = right.max;
}

// Ascending with every NaN after every number: a strict weak order over all doubles (plain `<`
// is not one once a NaN is present, and sorting with it is undefined). Numbers keep the
// equivalences of `<`, so 0.0 and -0.0 stay equal.
struct AscendingNanLast {
  bool operator()(double a, double b) const noexcept { return a < b || (std::isnan(b) && !std::isnan(a)); }
};

// The items of `list` as doubles, in order. False with the conversion's exception pending.
bool read_values(PyObject* list, std::vector<double>* out) {
  out->reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  return py::for_each_list_item(list, [&](PyObject* item) {
    if (const std::optional<double> exact = exact::read_float(item)) {
      out->push_back(*exact);
      return true;
    }
    Ref held = Ref::borrow(item);  // __float__ or __index__ may change the list
    double v = 0.0;
    if (!py::to_f64(held.get(), &v)) return false;
    out->push_back(v);
    return true;
  });
}

double median_of_sorted(const std::vector<double>& sorted) {
  // NaNs sort last: one among the values makes the median NaN, like the mean, rather than a
  // number picked from a shifted middle.
  if (std::isnan(sorted.back())) return sorted.back();
  const size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

bool set_item(PyObject* dict, py::Name key, Ref value) {
  return value && PyDict_SetItem(dict, py::name(key), value.get()) == 0;
}

bool set_float(PyObject* dict, py::Name key, double v) {
  return set_item(dict, key, Ref::steal(PyFloat_FromDouble(v)));
}

}  // namespace

StatsFold fold_stats(std::span<const double> values) {
  const size_t pieces = (values.size() + kFoldPiece - 1) / kFoldPiece;
  std::vector<StatsFold> partial = pool::parallel_map<StatsFold>(pieces, kPiecesPerTask, [&](size_t p) {
    const size_t begin = p * kFoldPiece;
    return fold_piece(values.data() + begin, std::min(kFoldPiece, values.size() - begin));
  });
  StatsFold total;
  for (const StatsFold& piece : partial) combine(total, piece);
  return total;
}

void sort_values_for_median(std::span<double> values) { pool::parallel_sort(values, AscendingNanLast{}); }

Ref batch_stats_body(PyObject* const* slots) {
  PyObject* list = slots[0];
  if (!py::list_argument(list, "values")) return Ref();
  std::vector<double> values;
  if (!read_values(list, &values)) return Ref();

  if (values.empty()) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict || !set_item(dict.get(), py::Name::count, Ref::steal(PyLong_FromSize_t(0)))) return Ref();
    return dict;
  }

  StatsFold fold;
  {
    py::ReleaseGil unlocked;
    fold = fold_stats(values);
  }
  {
    py::ReleaseGil unlocked;
    sort_values_for_median(values);
  }

  const double n = static_cast<double>(values.size());
  const double median = median_of_sorted(values);
  const double mean = fold.sum / n;
  double variance = fold.sum_of_squares / n - mean * mean;
  if (!(variance > 0.0)) variance = 0.0;  // negative through rounding, or NaN
  const double stdev = std::sqrt(variance);

  Ref dict = Ref::steal(PyDict_New());
  if (!dict || !set_float(dict.get(), py::Name::mean, mean) || !set_float(dict.get(), py::Name::median, median) ||
      !set_float(dict.get(), py::Name::stdev, stdev) || !set_float(dict.get(), py::Name::min, fold.min) ||
      !set_float(dict.get(), py::Name::max, fold.max) ||
      !set_item(dict.get(), py::Name::count, Ref::steal(PyLong_FromSize_t(values.size())))) {
    return Ref();
  }
  return dict;
}

}  // namespace tevrin::core
