// The Python objects of validate()'s result dicts for one schema, made once when the Schema is
// compiled: every fixed text of every rule a field can fail (field name, message, code, limit
// params) sits in a small dict that a failure copies, so an error costs two dict copies and,
// for the length rules, two short strs; a passing record copies one result dict.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/binding/python.h"
#include "platform/binding/ref.h"
#include "schema_core/src/declare/records.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::core {

class ResultTemplates {
 public:
  ResultTemplates() = default;
  ResultTemplates(ResultTemplates&& other) noexcept;
  ResultTemplates& operator=(ResultTemplates&&) = delete;
  ResultTemplates(const ResultTemplates&) = delete;
  // Releases the objects: only with the interpreter lock held.
  ~ResultTemplates();

  // Builds the objects for `descriptors`, whose names are `names` (strs, one per
  // descriptor). False with the exception pending.
  bool build(const std::vector<FieldDescriptor>& descriptors, const std::vector<py::Ref>& names);

  // A new error dict of field i failing `rule` (one that field's type can fail and whose limit
  // it declares), `length` being the measured length for the rules that show it. Empty with
  // the exception pending on failure.
  py::Ref rule_error(size_t field, Rule rule, uint64_t length) const;

  // A new result dict: {"valid_count", "error_count", "is_valid", "errors"}, with `errors` (a
  // list, stolen) holding the error dicts; a null list stands for none. Empty with the
  // exception pending on failure.
  py::Ref result(uint64_t valid_count, PyObject* errors) const;

  // Equal for two fields exactly when their names are the same text: the index of the first
  // field of that name.
  uint32_t name_id(size_t field) const { return name_ids_[field]; }
  bool names_distinct() const { return names_distinct_; }

 private:
  // One rule's error dict {"field", "message", "code", "params": None} and its params dict; for
  // a message that shows the length, "message" is None and the text around the length is kept.
  struct RuleObjects {
    PyObject* error = nullptr;   // new reference
    PyObject* params = nullptr;  // new reference; fields with the same limit share it
    std::string message_head;
    std::string message_tail;
    size_t length_at = 0;  // the position of "length" in params, for the rules that show it
  };
  // The rules of one type are at most two; a rule takes the slot of its place in its type.
  using FieldObjects = std::array<RuleObjects, 2>;
  static size_t slot(Rule rule);

  // While building: the message (null where it shows the length), code and params template of
  // each rule and limit text, made once for all the fields that declare that limit.
  struct SharedText {
    py::Ref message;
    py::Ref code;
    py::Ref params;
  };
  using SharedTexts = std::unordered_map<std::string, SharedText>;
  bool build_rule(const FieldDescriptor& d, PyObject* name, Rule rule, SharedTexts& shared, RuleObjects* out);
  void release();

  std::vector<FieldObjects> fields_;
  std::vector<uint32_t> name_ids_;
  bool names_distinct_ = true;
  // {"valid_count": n, "error_count": 0, "is_valid": True, "errors": None}, whose "errors" a
  // copy fills in.
  PyObject* result_ = nullptr;
  // The failed results of the usual few errors, counts filled in: by errors e (1 to
  // kCountedErrors) and failed fields f (up to e), at e * (kCountedErrors + 1) + f; null where
  // no record can have those counts.
  static constexpr size_t kCountedErrors = 8;
  std::vector<PyObject*> counted_results_;
  PyObject* length_key_ = nullptr;  // the "length" params key (new reference)
};

}  // namespace tevrin::core
