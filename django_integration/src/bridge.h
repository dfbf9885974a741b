// The bridge to the core engine: model field descriptors mapped onto the core's compiled
// fields, records rendered by the core's JSON record builder and checked by its validation
// engine. The only place where the Django integration enters the core.
#pragma once
#include <span>
#include <vector>

#include "django_integration/src/records.h"
#include "platform/json/json.h"
#include "schema_core/src/declare/records.h"

namespace tevrin::django {

// One field of a record being validated: its descriptor and the value converted for it.
struct FieldPair {
  ModelFieldDescriptor descriptor;
  core::FieldValue value;
};

// The core field of a model field: the kind's type code and the limits it implies (the
// 32-bit range of Integer, the length of the text kinds and of Binary, digits and places),
// nullable and default copied.
core::FieldDescriptor descriptor_to_core_field(const ModelFieldDescriptor& descriptor);
std::vector<core::FieldDescriptor> to_core_descriptors(std::span<const ModelFieldDescriptor> descriptors);

// A JSONField may hold any JSON value; only its required rule applies. The value that stands for
// a JSON field's value in the engine's checks: Null stays Null (for the required rule), any
// present value is an empty object, which the "dict" rule of its core field lets through.
core::FieldValue json_check_value(bool present);

// The core's checks for the pairs, in pair order, each value copied (JSON values as above).
std::vector<core::FieldCheck> to_field_checks(std::span<const FieldPair> pairs);

// Every pair checked by the core's engine (on the worker pool from 128 checks on); the errors
// in pair order. Cannot fail.
core::ValidationReport validate_field_checks(std::span<const FieldPair> pairs);

// An error of the core's record builder as the Django integration reports it: a Serialization
// error of the record as a whole ("<batch>") whose message is the core error's own text.
BridgeError record_error(const core::CoreError& error);

// The record of values[i] for descriptors[i] (equal counts) through the core's record builder;
// its error (a NaN or infinite float) wrapped as Serialization{"<batch>", the core's text}.
BridgeResult<JsonObject> build_record_map(std::span<const ModelFieldDescriptor> descriptors,
                                          std::span<const core::FieldValue> values);

}  // namespace tevrin::django
