// validate(): every field read in declaration order and judged as it is read (the rules run no
// Python code, so the order is not observable), exact built-in values measured where they
// stand and anything else through its typed value; then the result dict, made from the
// schema's compiled objects.
#include "schema_core/src/validate/validate.h"

#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/binding/borrow.h"
#include "platform/binding/errors.h"
#include "platform/exact/exact.h"
#include "schema_core/src/read/exact_field_value.h"
#include "schema_core/src/read/extract.h"
#include "schema_core/src/read/record_reader.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::core {

using py::Ref;

namespace {

// The value of a field as the engine sees it: from the exact readers, or the general road.
Road typed_value(const exact::Modules& modules, PyObject* value, const FieldDescriptor& d, FieldValue* out) {
  switch (exact_field_value(modules, value, d.field_type.type_code, out)) {
    case ExactRead::Done: return Road::Straight;
    case ExactRead::Failed: return Road::Failed;
    case ExactRead::Declined: break;
  }
  return convert_field_value(value, d, out) ? Road::General : Road::Failed;
}

// The verdict on a value that an exact reader takes, measured where it stands with the
// engine's rules, without building a typed copy first. Returns false, with nothing done and no
// exception pending, when the readers decline the value.
bool judge_in_place(const exact::Modules& modules, PyObject* value, const FieldDescriptor& d, Verdict* out) {
  const auto& constraints = d.field_type.constraints;
  switch (d.field_type.type_code) {
    case TypeCode::Str:
      if (!exact::read_str(value)) return false;
      if (const auto* c = std::get_if<StrConstraints>(&constraints); c && (c->max_length || c->min_length)) {
        out->length = static_cast<uint64_t>(PyUnicode_GET_LENGTH(value));
        out->failed = str_failures(out->length, *c);
      }
      return true;
    case TypeCode::Int: {
      std::optional<int64_t> v = exact::read_int(value);
      if (!v) return false;
      if (const auto* c = std::get_if<IntConstraints>(&constraints)) out->failed = int_failures(*v, *c);
      return true;
    }
    case TypeCode::Float: {
      std::optional<double> v = exact::read_float(value);
      if (!v) return false;
      if (const auto* c = std::get_if<FloatConstraints>(&constraints)) out->failed = float_failures(*v, *c);
      return true;
    }
    case TypeCode::Bool: return exact::read_bool(value).has_value();
    case TypeCode::Decimal: {
      const auto* c = std::get_if<DecimalConstraints>(&constraints);
      const bool limited = c && (c->max_digits || c->decimal_places);
      if (std::optional<Decimal> stored = exact::read_decimal_storage(value)) {
        if (limited) out->failed = decimal_failures(digit_count(*stored), stored->scale, *c);
        return true;
      }
      std::optional<exact::DecimalText> read = exact::read_decimal(modules, value);
      if (!read) return false;
      if (!limited) return read->plain || exact::decimal_value(*read).has_value();
      std::optional<Decimal> v = exact::decimal_value(*read);
      if (!v) return false;
      out->failed = decimal_failures(digit_count(*v), v->scale, *c);
      return true;
    }
    case TypeCode::DateTime: return exact::read_datetime(modules, value).has_value();
    case TypeCode::Date: return exact::read_date(modules, value).has_value();
    case TypeCode::Time: return exact::read_time(modules, value).has_value();
    case TypeCode::Uuid: return exact::is_uuid(modules, value);
    case TypeCode::List:
    case TypeCode::Dict: {
      exact::JsonShape shape = exact::json_shape(modules, value);
      if (shape == exact::JsonShape::Declined) return false;
      out->failed = shape_failures(d.field_type.type_code, shape == exact::JsonShape::Array,
                                   shape == exact::JsonShape::Object);
      return true;
    }
    case TypeCode::Bytes: {
      std::optional<std::string_view> bytes = exact::read_bytes(value);
      if (!bytes) return false;
      if (const auto* c = std::get_if<BytesConstraints>(&constraints)) {
        out->length = static_cast<uint64_t>(bytes->size());
        out->failed = bytes_failures(out->length, *c);
      }
      return true;
    }
  }
  return false;
}

// Whether a wide record starts the worker pool.
enum class PoolUse { FromThreshold, Never };

// A field whose value failed a rule, and what it failed.
struct Failure {
  size_t field;
  Verdict verdict;
};

// The failures of one record, in field order. A record seldom fails more than a few fields,
// so the first ones stay on the stack.
class Failures {
 public:
  Failures() {}
  Failures(const Failures&) = delete;
  Failures& operator=(const Failures&) = delete;

  void add(const Failure& f) {
    if (size_ < kInline) {
      new (&slots_.items[size_++]) Failure(f);
      return;
    }
    if (more_.empty()) more_.assign(slots_.items, slots_.items + kInline);
    more_.push_back(f);
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  const Failure* begin() const { return size_ <= kInline ? slots_.items : more_.data(); }
  const Failure* end() const { return begin() + size_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInline = 16;
  union Slots {
    Slots() {}  // left unwritten until used
    Failure items[kInline];
  } slots_;
  std::vector<Failure> more_;
  size_t size_ = 0;
};

// Reads every field of `record` in declaration order and collects the verdicts that are not a
// pass, in field order. Exact built-in values are judged where they stand; any other value is
// converted (which may run the caller's code) and its typed value judged. Nothing here makes a
// Python object (an allocation may run the collector, and with it the caller's code, while the
// reader holds values). A record of kParallelValidationThreshold fields or more starts the
// worker pool (whose start fault then ends the call) unless `pool_use` is Never. False with the
// extraction error pending: the first one ends the read.
bool judge_record(PyObject* record, const SchemaObject& schema, PoolUse pool_use, Failures* failures) {
  const std::vector<FieldDescriptor>& descriptors = schema.contents.descriptors;
  const size_t n = descriptors.size();
  RecordReader reader(record, schema.keys);
  for (size_t i = 0; i < n; ++i) {
    const FieldDescriptor& d = descriptors[i];
    PyObject* value = nullptr;
    if (!reader.read_field(i, d, &value)) return false;
    if (!value) continue;  // Null passes every rule of a field that allows it
    Verdict verdict;
    if (!judge_in_place(reader.modules(), value, d, &verdict)) {
      FieldValue typed;
      if (!reader.took(typed_value(reader.modules(), value, d, &typed))) return false;
      verdict = judge_value(d, typed);
    }
    if (!verdict.passed()) failures->add(Failure{i, verdict});
  }
  // A wide record takes the parallel path, which starts the pool, yet every piece stays on this
  // thread: a piece handed off would need its values copied out here first, under the
  // interpreter lock, and that costs as much as checking them where they stand.
  if (pool_use == PoolUse::FromThreshold) enters_parallel_path(n);
  return true;
}

// The error of the required or the type rule, which a schema's compiled objects do not cover:
// through the engine's error. Empty with the exception pending.
[[gnu::cold]] Ref gate_error(const FieldDescriptor& d, const Verdict& verdict) {
  std::vector<ValidationError> errors;
  append_verdict(d.name, d.field_type, verdict, errors);
  return error_to_dict(errors.front());
}

}  // namespace

std::optional<ValidationReport> validate_record(PyObject* record, const SchemaObject& schema) {
  Failures failures;
  if (!judge_record(record, schema, PoolUse::Never, &failures)) return std::nullopt;
  std::vector<ValidationError> errors;
  for (const Failure& f : failures) {
    const FieldDescriptor& d = schema.contents.descriptors[f.field];
    append_verdict(d.name, d.field_type, f.verdict, errors);
  }
  return make_report(std::move(errors), schema.contents.descriptors.size());
}

Ref validate_result(PyObject* record, const SchemaObject& schema) {
  Failures failures;
  if (!judge_record(record, schema, PoolUse::FromThreshold, &failures)) return Ref();
  const ResultTemplates& templates = schema.results;
  if (failures.empty()) return templates.result(0, nullptr);

  // A gate (the required or the type rule) gives one error, else each failed rule one.
  size_t count = 0;
  for (const Failure& f : failures) {
    count += f.verdict.gate != Verdict::Gate::Passed ? 1 : rule_count(f.verdict.failed);
  }
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return Ref();
  Py_ssize_t k = 0;
  for (const Failure& f : failures) {
    if (f.verdict.gate != Verdict::Gate::Passed) {
      Ref error = gate_error(schema.contents.descriptors[f.field], f.verdict);
      if (!error) return Ref();
      PyList_SET_ITEM(list.get(), k++, error.release());
      continue;
    }
    for (RuleSet rules = f.verdict.failed; rules != 0; rules = without_first(rules)) {
      Ref error = templates.rule_error(f.field, first_rule(rules), f.verdict.length);
      if (!error) return Ref();  // the list's unfilled slots are null, which it releases as such
      PyList_SET_ITEM(list.get(), k++, error.release());
    }
  }
  // Failures come one per field; fields of the same name count once.
  uint64_t failed_names = failures.size();
  if (!templates.names_distinct()) {
    std::unordered_set<uint32_t> ids;
    for (const Failure& f : failures) ids.insert(templates.name_id(f.field));
    failed_names = ids.size();
  }
  const uint64_t n = schema.contents.descriptors.size();
  return templates.result(n > failed_names ? n - failed_names : 0, list.release());
}

Ref validate_body(PyObject* const* slots) {
  return with_schema_argument(slots[1], [&](const SchemaObject& schema) { return validate_result(slots[0], schema); });
}

}  // namespace tevrin::core
