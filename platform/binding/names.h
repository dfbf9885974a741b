// The strs that every call looks things up by (method and module names, result dict keys),
// made once per process by the modules' execution slots and kept for the life of the process.
// Making them is the first thing an exec slot does, so no call can run without them and a
// failure to make them fails the import with its MemoryError instead of a later call.
#pragma once
#include <cstdint>

#include "platform/binding/python.h"

namespace tevrin::py {

enum class Name : uint8_t {
  // methods and attributes
  isoformat,
  utcoffset,
  add_note,
  int_,
  dunder_str,
  dunder_file,
  // modules in sys.modules and what is read from their dicts
  json,
  dumps,
  decimal_module,
  decimal_class,
  uuid_module,
  uuid_class,
  datetime_module,
  datetime_capi,
  base64_module,
  b64encode,
  // the bytes conversion of serialize_many: .decode("ascii")
  decode,
  ascii,
  // keys of validation result dicts
  valid_count,
  error_count,
  is_valid,
  errors,
  field,
  message,
  code,
  params,
  // keys of batch_stats result dicts
  mean,
  median,
  stdev,
  min,
  max,
  count,
  // keys of compute_risk_batch records, in lookup order
  credit_score,
  debt_to_income_ratio,
  loan_amount,
  age,
  interest_rate,
  // keys of validate_names_batch result dicts (with `errors` above)
  valid,
  count_,  // the number of names, not a name
};

// Makes every name (interned) unless that was done already. False with the exception pending;
// names made before the failure are kept, the next call makes the rest.
bool make_names() noexcept;

// The str of `n` (borrowed, immortal for the process). Only valid once make_names() has
// succeeded, which every module's exec slot does before the module is usable.
PyObject* name(Name n) noexcept;

}  // namespace tevrin::py
