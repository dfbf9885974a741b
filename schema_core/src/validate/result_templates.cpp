// The compiled result objects of validate(): built once per Schema, copied per result.
#include "schema_core/src/validate/result_templates.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/binding/dict_storage.h"
#include "platform/binding/names.h"
#include "platform/binding/new_str.h"
#include "platform/text/format.h"
#include "schema_core/src/validate/result_dict.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

using py::Name;
using py::Ref;

namespace {

// The rules a field can fail, given its type and the limits it declares, in rule order.
std::vector<Rule> rules_of(const FieldType& type) {
  // At most two rules come out per type, and two of the same field must differ in slot(), or the
  // second would overwrite the first in build().
  std::vector<Rule> rules;
  const auto& c = type.constraints;
  switch (type.type_code) {
    case TypeCode::Str:
      if (const auto* s = std::get_if<StrConstraints>(&c)) {
        if (s->max_length) rules.push_back(Rule::MaxLength);
        if (s->min_length) rules.push_back(Rule::MinLength);
      }
      break;
    case TypeCode::Int:
      if (const auto* i = std::get_if<IntConstraints>(&c)) {
        if (i->min_value) rules.push_back(Rule::MinValue);
        if (i->max_value) rules.push_back(Rule::MaxValue);
      }
      break;
    case TypeCode::Float:
      if (const auto* f = std::get_if<FloatConstraints>(&c)) {
        if (f->min_value) rules.push_back(Rule::MinValue);
        if (f->max_value) rules.push_back(Rule::MaxValue);
      }
      break;
    case TypeCode::Decimal:
      if (const auto* d = std::get_if<DecimalConstraints>(&c)) {
        if (d->max_digits) rules.push_back(Rule::MaxDigits);
        if (d->decimal_places) rules.push_back(Rule::DecimalPlaces);
      }
      break;
    case TypeCode::Bytes:
      if (const auto* b = std::get_if<BytesConstraints>(&c); b && b->max_length) rules.push_back(Rule::BytesMaxLength);
      break;
    // The container rules carry no declared limit, so each List or Dict field gets its rule
    // unconditionally.
    case TypeCode::List: rules.push_back(Rule::ExpectedList); break;
    case TypeCode::Dict: rules.push_back(Rule::ExpectedDict); break;
    default: break;
  }
  return rules;
}

// A new ASCII str of head + digits + tail, written straight into the str.
Ref joined_ascii(std::string_view head, std::string_view digits, std::string_view tail) {
  // All three parts must be ASCII, because the str is created for characters up to 127 and the
  // bytes are copied in unchecked.
  Ref text = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(head.size() + digits.size() + tail.size()), 127));
  if (!text) return text;
  char* out = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(text.get()));
  std::memcpy(out, head.data(), head.size());
  std::memcpy(out + head.size(), digits.data(), digits.size());
  std::memcpy(out + head.size() + digits.size(), tail.data(), tail.size());
  return text;
}

// A null value means that making it failed with the exception pending, so callers can pass a fresh
// result straight in and chain the calls. The dict takes its own reference; the caller keeps the
// one it had.
bool set_item(PyObject* dict, PyObject* key, PyObject* value) { return value && PyDict_SetItem(dict, key, value) == 0; }

bool set_text(PyObject* dict, std::string_view key, std::string_view value) {
  Ref k = fixed_or_new_str(key);
  Ref v = py::ascii_str(value);
  return k && v && PyDict_SetItem(dict, k.get(), v.get()) == 0;
}

}  // namespace

// The objects are held as raw pointers, so ownership moves by nulling or clearing the source.
// Otherwise both destructors would drop the same references.
ResultTemplates::ResultTemplates(ResultTemplates&& other) noexcept
    : fields_(std::move(other.fields_)),
      name_ids_(std::move(other.name_ids_)),
      names_distinct_(other.names_distinct_),
      result_(std::exchange(other.result_, nullptr)),
      counted_results_(std::move(other.counted_results_)),
      length_key_(std::exchange(other.length_key_, nullptr)) {
  other.fields_.clear();
  other.counted_results_.clear();
}

ResultTemplates::~ResultTemplates() { release(); }

// Safe to repeat: Py_CLEAR nulls each pointer and the vectors end up empty. The failure paths of
// build() rely on this, since the destructor runs it again later.
void ResultTemplates::release() {
  for (FieldObjects& field : fields_) {
    for (RuleObjects& rule : field) {
      Py_CLEAR(rule.error);
      Py_CLEAR(rule.params);
    }
  }
  fields_.clear();
  for (PyObject*& p : counted_results_) Py_CLEAR(p);
  counted_results_.clear();
  Py_CLEAR(result_);
  Py_CLEAR(length_key_);
}

// Of the two rules a type can have, the one listed second gets 1: MaxLength sits at 0 and
// MinLength at 1, MinValue at 0 and MaxValue at 1, MaxDigits at 0 and DecimalPlaces at 1. A rule
// that stands alone gets 0.
size_t ResultTemplates::slot(Rule rule) {
  return rule == Rule::MinLength || rule == Rule::MaxValue || rule == Rule::DecimalPlaces ? 1 : 0;
}

// `names` runs parallel to `descriptors`, with the str of field i at index i. On failure
// everything made so far is released and the exception stays pending.
bool ResultTemplates::build(const std::vector<FieldDescriptor>& descriptors, const std::vector<py::Ref>& names) {
  length_key_ = fixed_or_new_str(msg::kParamLength).release();
  if (!length_key_) return false;
  // A field fails at most two rules, so e errors come from e / 2 to e fields (fewer only when
  // fields share a name, which result() leaves to a dict made afresh).
  const size_t n = descriptors.size();
  result_ = make_result_dict(n, 0, Py_None).release();
  if (!result_) {
    release();
    return false;
  }
  // A square table laid out flat, with the error count as row and the failed field count as
  // column. Cells not filled below stay null, which result() takes as the sign to build a dict
  // afresh.
  counted_results_.assign((kCountedErrors + 1) * (kCountedErrors + 1), nullptr);
  for (size_t e = 1; e <= kCountedErrors; ++e) {
    // Rounding up gives the fewest fields that can hold e errors: for e = 3, f runs from 2 to 3.
    // The bound f <= n also keeps n - f from wrapping around.
    for (size_t f = (e + 1) / 2; f <= e && f <= n; ++f) {
      PyObject*& made = counted_results_[e * (kCountedErrors + 1) + f];
      made = make_result_dict(n - f, e, Py_None).release();
      if (!made) {
        release();
        return false;
      }
    }
  }

  // Holds its references only while building; whatever the templates keep takes a reference of its
  // own.
  SharedTexts shared;
  std::unordered_map<std::string_view, uint32_t> first_of_name;
  name_ids_.resize(descriptors.size());
  fields_.resize(descriptors.size());
  for (size_t i = 0; i < descriptors.size(); ++i) {
    const FieldDescriptor& d = descriptors[i];
    // emplace keeps the first index of a name, so the names a, b, a get the ids 0, 1, 0, and the
    // repeat turns names_distinct_ false for the rest of the loop. The keys are views into the
    // descriptors, which outlive the map.
    auto [it, fresh] = first_of_name.emplace(d.name, static_cast<uint32_t>(i));
    name_ids_[i] = it->second;
    names_distinct_ = names_distinct_ && fresh;
    for (Rule rule : rules_of(d.field_type)) {
      if (!build_rule(d, names[i].get(), rule, shared, &fields_[i][slot(rule)])) {
        release();
        return false;
      }
    }
  }
  return true;
}

// May return false with `out` partly filled; build() then releases it along with the rest.
bool ResultTemplates::build_rule(const FieldDescriptor& d, PyObject* name, Rule rule, SharedTexts& shared,
                                 RuleObjects* out) {
  const RuleTexts& texts = rule_texts(rule);
  const std::string limit = rule_limit_text(d.field_type, rule);
  if (texts.message_shows_length) {
    // The limit fills the first "{}", the measured length the second.
    const std::string_view tmpl = texts.message;
    const size_t first = tmpl.find("{}");
    const size_t second = tmpl.find("{}", first + 2);
    // With the limit 10, a template "a {} b {} c" becomes the head "a 10 b " and the tail " c", so
    // rule_error() only has to place the measured length between them.
    out->message_head = std::string(tmpl.substr(0, first)) + limit;
    out->message_head += tmpl.substr(first + 2, second - first - 2);
    out->message_tail = std::string(tmpl.substr(second + 2));
  }
  // Fields with the same limit share its message and params template: both are only read.
  auto [it, fresh] = shared.try_emplace(static_cast<char>(rule) + limit);
  SharedText& texts_of_limit = it->second;
  if (fresh) {
    if (!texts.message_shows_length) {
      texts_of_limit.message = py::ascii_str(text::format(texts.message, limit));
      if (!texts_of_limit.message) return false;
    }
    texts_of_limit.code = fixed_or_new_str(texts.code);
    texts_of_limit.params = Ref::steal(PyDict_New());
    if (!texts_of_limit.code || !texts_of_limit.params) return false;
    // The limit has to go in before the length: length_at below counts on the length being at
    // position 1 after a limit key, or at 0 without one.
    if (!texts.limit_key.empty() && !set_text(texts_of_limit.params.get(), texts.limit_key, limit)) return false;
    if (texts.params_show_length && !set_item(texts_of_limit.params.get(), length_key_, Py_None)) return false;
  }
  out->length_at = texts.limit_key.empty() ? 0 : 1;
  out->params = Py_NewRef(texts_of_limit.params.get());
  out->error = PyDict_New();
  // A message that shows the length differs per error, so None holds its place until rule_error()
  // fills it.
  PyObject* message = texts_of_limit.message ? texts_of_limit.message.get() : Py_None;
  // The insertion order must match ErrorKeyAt, because rule_error() fills the copies by position.
  return out->error && set_item(out->error, py::name(Name::field), name) &&
         set_item(out->error, py::name(Name::message), message) &&
         set_item(out->error, py::name(Name::code), texts_of_limit.code.get()) &&
         set_item(out->error, py::name(Name::params), Py_None);
}

// `rule` must be one that build() compiled for this field, as the slot is read without a check.
// `length` matters only to rules whose message shows it. Both dicts are copies, so the shared
// templates stay unchanged.
Ref ResultTemplates::rule_error(size_t field, Rule rule, uint64_t length) const {
  const RuleObjects& r = fields_[field][slot(rule)];
  py::DictFill error(r.error);
  if (!error.ok()) return Ref();
  py::DictFill params(r.params);
  if (!params.ok()) return Ref();
  const RuleTexts& texts = rule_texts(rule);
  if (texts.message_shows_length) {
    // The longest uint64_t has 20 digits, so the buffer always suffices.
    char buf[24];
    const std::string_view digits(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, length).ptr - buf));
    if (!error.put(kMessageAt, py::name(Name::message), joined_ascii(r.message_head, digits, r.message_tail))) {
      return Ref();
    }
    if (texts.params_show_length && !params.put(r.length_at, length_key_, py::ascii_str(digits))) return Ref();
  }
  // The params dict is handed over only here, once its length is in place.
  if (!error.put(kParamsAt, py::name(Name::params), params.release())) return Ref();
  return error.release();
}

// Steals `errors`; null stands for a record without errors, and `valid_count` is then not read.
// Otherwise `valid_count` must not exceed the number of fields, or the subtraction below would
// wrap.
Ref ResultTemplates::result(uint64_t valid_count, PyObject* errors) const {
  Ref list = Ref::steal(errors);
  if (!list) {
    // The template's counts are those of a record that passed every check.
    py::DictFill dict(result_);
    // Each result gets a new empty list, since a caller may change the one it receives.
    if (!dict.ok() || !dict.put(kErrorsAt, py::name(Name::errors), Ref::steal(PyList_New(0)))) return Ref();
    return dict.release();
  }
  const size_t error_count = static_cast<size_t>(PyList_GET_SIZE(list.get()));
  const size_t failed_fields = name_ids_.size() - static_cast<size_t>(valid_count);
  if (error_count <= kCountedErrors && failed_fields <= kCountedErrors) {
    // Three errors on a single failed field, possible when fields share a name, have no prebuilt
    // cell, as build() starts that row at two fields; such a result is made by make_result_dict()
    // below.
    if (PyObject* counted = counted_results_[error_count * (kCountedErrors + 1) + failed_fields]) {
      py::DictFill dict(counted);
      if (!dict.ok() || !dict.put(kErrorsAt, py::name(Name::errors), std::move(list))) return Ref();
      return dict.release();
    }
  }
  return make_result_dict(valid_count, error_count, list.get());
}

}  // namespace tevrin::core
