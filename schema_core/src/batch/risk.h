// compute_risk_batch(records): one risk score from 0 to 100 per applicant record, computed on
// the worker pool.
#pragma once
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::core {

// The five numbers read from one record.
struct RiskInput {
  double credit_score;
  double debt_to_income_ratio;
  double loan_amount;
  double age;
  double interest_rate;
};

// The score of one record: every operation in double precision, in a fixed order, no fused
// multiply-add, so the result matches the same formula written in plain Python bit for bit.
double risk_score(const RiskInput& input) noexcept;

// Releases the interpreter lock (the caller holds it) and scores every input on the pool; the
// scores come back in input order.
std::vector<double> compute_risks_parallel(std::span<const RiskInput> inputs);

// The loan_amount text fallback: the whole text as a decimal number (optional sign, digits with
// an optional point, optional exponent) or inf / infinity / nan in any case; the nearest
// double, infinity past the largest, zero below the smallest. Nothing else: no blanks, no
// digit separators, no hexadecimal.
std::optional<double> parse_number_text(std::string_view text) noexcept;

// compute_risk_batch(records): the body behind the binding layer.
py::Ref compute_risk_batch_body(PyObject* const* slots);

}  // namespace tevrin::core
