// Name tables of the core records and the text of a CoreError.
#include "schema_core/src/declare/records.h"

#include <array>

#include "platform/text/format.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

namespace {
// Type-code order: bool before Decimal, datetime before date and time.
constexpr std::array<std::string_view, kTypeCodeCount> kTypeNames = {
    "str", "int", "float", "bool", "Decimal", "datetime", "date", "time", "UUID", "list", "dict", "bytes"};
// Value-variant order: a table of its own.
constexpr std::array<std::string_view, 12> kValueKindNames = {
    "str", "int", "float", "Decimal", "bool", "date", "time", "datetime", "UUID", "JSON", "bytes", ""};
}  // namespace

// The enum value is used as the index and is not range-checked, so the code must be a declared
// TypeCode: TypeCode::Uuid is 8 and reads "UUID".
std::string_view type_name(TypeCode code) { return kTypeNames[static_cast<uint32_t>(code)]; }

// Compares whole names in index order, so "datetime" stops at i = 5 and "date" goes on to 6. An
// unknown or empty name runs through the table and gives nullopt.
std::optional<TypeCode> type_code_from_name(std::string_view name) {
  for (uint32_t i = 0; i < kTypeCodeCount; ++i) {
    if (kTypeNames[i] == name) return static_cast<TypeCode>(i);
  }
  return std::nullopt;
}

// Needs the variant's own table: Decimal is 3 here but 4 as a TypeCode. The empty last entry keeps
// Null, index 11, inside the array.
std::string_view value_kind_name(ValueKind kind) { return kValueKindNames[static_cast<uint8_t>(kind)]; }

std::string core_error_display(const CoreError& error) {
  struct Visitor {
    std::string operator()(const SerializationError& e) const {
      return text::format(msg::kSerializationError, e.field, e.message);
    }
    std::string operator()(const NullFieldError& e) const { return text::format(msg::kNullFieldError, e.field); }
    std::string operator()(const TypeMismatchError& e) const {
      return text::format(msg::kTypeMismatchError, e.field, e.expected, e.got);
    }
    std::string operator()(const InvalidSchemaError& e) const {
      return text::format(msg::kInvalidSchemaError, e.message);
    }
  };
  // The overload is chosen by the alternative held; an alternative added to CoreError without one
  // here does not compile.
  return std::visit(Visitor{}, error.v);
}

}  // namespace tevrin::core
