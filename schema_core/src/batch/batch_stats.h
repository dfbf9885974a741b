// batch_stats(values): mean, median, population standard deviation, minimum, maximum and count
// of a list of numbers, computed on the worker pool.
#pragma once
#include <limits>
#include <span>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// The one pass over the values: both sums, and the extremes (NaN never becomes one).
struct StatsFold {
  double sum = 0.0;
  double sum_of_squares = 0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

// Folds `values` on the pool. The cut into pieces depends only on the number of values, so
// the result is the same whatever the number of workers.
StatsFold fold_stats(std::span<const double> values);

// Sorts `values` ascending on the pool, every NaN after every number.
void sort_values_for_median(std::span<double> values);

// batch_stats(values): the body behind the binding layer.
py::Ref batch_stats_body(PyObject* const* slots);

}  // namespace tevrin::core
