// Kinds to core field types, and the two entries into the core: record_to_json and
// validate_values.
#include "django_integration/src/bridge.h"

#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "schema_core/src/messages.h"
#include "schema_core/src/serialize/render_json.h"
#include "schema_core/src/validate/rules.h"

namespace tevrin::django {

using core::FieldType;
using core::TypeCode;

namespace {

// Two roads lead into the core from here, and both first turn each descriptor into a core field
// through core_field_type. Validation runs from to_field_checks into validate_field_checks and
// replaces JSON values before the rules see them. Rendering runs through build_record_map, which
// passes the values on untouched and turns a core error into a BridgeError. Nothing is kept
// between calls.
FieldType core_field_type(const ModelFieldKind& kind) {
  switch (kind.tag) {
    case KindTag::Char:
    case KindTag::Email:
    case KindTag::Url:
    // Email, Url and Slug are treated just like Char: the length is the only limit set, and an
    // unset max_length is passed on unset.
    case KindTag::Slug: return FieldType::str(core::StrConstraints{kind.max_length, std::nullopt});
    case KindTag::Text: return FieldType::plain(TypeCode::Str);
    case KindTag::Integer:
      // Conversion reads both integer kinds as 64-bit values, so the narrower range is enforced
      // only by this constraint: 2147483648 converts for an Integer field but lies one above the
      // maximum here.
      return FieldType::integer(
          core::IntConstraints{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()});
    case KindTag::BigInteger: return FieldType::plain(TypeCode::Int);
    case KindTag::Float: return FieldType::plain(TypeCode::Float);
    case KindTag::Boolean: return FieldType::plain(TypeCode::Bool);
    case KindTag::Decimal: return FieldType::decimal(core::DecimalConstraints{kind.max_digits, kind.decimal_places});
    case KindTag::DateTime: return FieldType::plain(TypeCode::DateTime);
    case KindTag::Date: return FieldType::plain(TypeCode::Date);
    case KindTag::Time: return FieldType::plain(TypeCode::Time);
    case KindTag::Uuid: return FieldType::plain(TypeCode::Uuid);
    case KindTag::Json: return FieldType::plain(TypeCode::Dict);
    case KindTag::Binary: return FieldType::bytes(core::BytesConstraints{kind.max_length});
  }
  // Reached only for a tag outside the cases above. With no default in the switch, the compiler
  // can warn when a new kind has no case.
  return FieldType::plain(TypeCode::Str);
}

}  // namespace

core::FieldDescriptor descriptor_to_core_field(const ModelFieldDescriptor& descriptor) {
  return core::FieldDescriptor{descriptor.name, core_field_type(descriptor.kind), descriptor.nullable,
                               descriptor.has_default};
}

std::vector<core::FieldDescriptor> to_core_descriptors(std::span<const ModelFieldDescriptor> descriptors) {
  std::vector<core::FieldDescriptor> out;
  out.reserve(descriptors.size());
  for (const ModelFieldDescriptor& d : descriptors) out.push_back(descriptor_to_core_field(d));
  return out;
}

core::FieldValue json_check_value(bool present) {
  return present ? core::FieldValue::json(JsonValue(JsonObject())) : core::FieldValue::null();
}

std::vector<core::FieldCheck> to_field_checks(std::span<const FieldPair> pairs) {
  std::vector<core::FieldCheck> checks;
  checks.reserve(pairs.size());
  for (const FieldPair& pair : pairs) {
    // A JSON list such as [1, 2] would not match the Dict type of its core field, so it is checked
    // as an empty object instead; the pair keeps the real value.
    core::FieldValue value =
        pair.descriptor.kind.tag == KindTag::Json ? json_check_value(!pair.value.is_null()) : pair.value;
    checks.push_back(core::FieldCheck{descriptor_to_core_field(pair.descriptor), std::move(value)});
  }
  return checks;
}

core::ValidationReport validate_field_checks(std::span<const FieldPair> pairs) {
  std::vector<core::FieldCheck> checks = to_field_checks(pairs);
  return core::validate_values(checks);
}

BridgeError record_error(const core::CoreError& error) {
  return BridgeError::serialization(std::string(core::msg::kBatchField), core::core_error_display(error));
}

BridgeResult<JsonObject> build_record_map(std::span<const ModelFieldDescriptor> descriptors,
                                          std::span<const core::FieldValue> values) {
  std::vector<core::FieldDescriptor> core_descriptors = to_core_descriptors(descriptors);
  // The values go in as they are, JSON ones included: the empty object used for checks would lose
  // the data in a rendered record.
  std::variant<JsonObject, core::CoreError> built = core::record_to_json(core_descriptors, values);
  if (auto* error = std::get_if<core::CoreError>(&built)) return record_error(*error);
  // std::get yields an lvalue, so without the move the whole object would be copied. The error
  // case has to be handled first, since std::get throws on the wrong alternative.
  return std::move(std::get<JsonObject>(built));
}

}  // namespace tevrin::django
