// The plain records of the Django integration: the kinds of model field it understands, one
// model field as it keeps it, and its error type. No Python objects in here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tevrin::django {

// ---- ModelFieldKind -----------------------------------------------------------------------

// Declaration order matters: it indexes the canonical type names.
enum class KindTag : uint8_t {
  Char = 0,
  Text,
  Integer,
  BigInteger,
  Float,
  Decimal,
  Boolean,
  Date,
  Time,
  DateTime,
  Uuid,
  Json,
  Binary,
  Email,
  Url,
  Slug,
};
inline constexpr size_t kKindCount = 16;

// A kind with its parameters. Only the members of the tag's own parameters are meaningful:
// `max_length` for Char, Email, Url, Slug and Binary; `max_digits` and `decimal_places` for
// Decimal. An empty limit means "no limit": for Binary when the model gives none, for the
// others when the model field sets the limit to None (a CharField without max_length).
// Sources that lack a usable value get the defaults below instead, so those limits are
// normally present. No relation between the parameters is implied.
struct ModelFieldKind {
  KindTag tag = KindTag::Text;
  std::optional<uint64_t> max_length;
  std::optional<uint32_t> max_digits;
  std::optional<uint32_t> decimal_places;

  static ModelFieldKind plain(KindTag tag) { return ModelFieldKind{tag, std::nullopt, std::nullopt, std::nullopt}; }
  static ModelFieldKind with_max_length(KindTag tag, std::optional<uint64_t> max_length) {
    return ModelFieldKind{tag, max_length, std::nullopt, std::nullopt};
  }
  static ModelFieldKind decimal(std::optional<uint32_t> max_digits, std::optional<uint32_t> decimal_places) {
    return ModelFieldKind{KindTag::Decimal, std::nullopt, max_digits, decimal_places};
  }

  friend bool operator==(const ModelFieldKind&, const ModelFieldKind&) = default;
};

// The one canonical type name of each kind ("CharField" ... "SlugField").
std::string_view canonical_type_name(KindTag tag);
// The kind whose canonical name is exactly `name` (whole text, byte for byte).
std::optional<KindTag> kind_from_canonical_name(std::string_view name);
// The kind that a Django field's get_internal_type() text folds into; nullopt for a text
// that the integration leaves out (automatic keys, files, durations, relations, ...).
std::optional<KindTag> kind_from_internal_type(std::string_view internal_type);

// Char, Email, Url and Slug: the kinds whose maximum length has a default and is always written.
bool has_default_max_length(KindTag tag);
// 255, 254, 200 and 50 for those four kinds; only valid for them.
uint64_t default_max_length(KindTag tag);
inline constexpr uint32_t kDefaultMaxDigits = 10;
inline constexpr uint32_t kDefaultDecimalPlaces = 2;

// ---- ModelFieldDescriptor -----------------------------------------------------------------

// One model field. Names need not be unique within a sequence of descriptors.
struct ModelFieldDescriptor {
  ModelFieldKind kind;
  std::string name;
  bool nullable = false;
  bool has_default = false;  // only lets a missing value pass as null; no value is kept

  friend bool operator==(const ModelFieldDescriptor&, const ModelFieldDescriptor&) = default;
};

// ---- BridgeError --------------------------------------------------------------------------

struct BridgeError {
  struct Serialization {
    std::string field;  // or "<batch>" for an error of the core engine about the whole record
    std::string message;
  };
  struct TypeConversion {
    std::string expected;
    std::string got;
  };
  struct RequiredNull {
    std::string field;
  };
  struct Python {
    std::string message;  // shown as it is, without a prefix
  };

  std::variant<Serialization, TypeConversion, RequiredNull, Python> v;

  static BridgeError serialization(std::string field, std::string message) {
    return BridgeError{Serialization{std::move(field), std::move(message)}};
  }
  static BridgeError type_conversion(std::string expected, std::string got) {
    return BridgeError{TypeConversion{std::move(expected), std::move(got)}};
  }
  static BridgeError required_null(std::string field) { return BridgeError{RequiredNull{std::move(field)}}; }
  static BridgeError python(std::string message) { return BridgeError{Python{std::move(message)}}; }
};

// The text of the error: its variant's template with the members inserted verbatim, in
// member order; a Python message unchanged.
std::string bridge_error_display(const BridgeError& error);

// Word that a Python exception is pending and travels on unchanged: an interrupt (or another
// exception outside Exception) raised by the caller's code, which no message may swallow.
struct PythonPending {};

// The value of an operation of this subsystem, the BridgeError that stopped it, or a pending
// Python exception.
template <class T>
class BridgeResult {
 public:
  BridgeResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BridgeResult(BridgeError error) : v_(std::in_place_index<1>, std::move(error)) {}
  BridgeResult(PythonPending) : v_(std::in_place_index<2>) {}

  bool ok() const { return v_.index() == 0; }
  bool pending() const { return v_.index() == 2; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  BridgeError& error() { return std::get<1>(v_); }
  const BridgeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, BridgeError, PythonPending> v_;
};

}  // namespace tevrin::django
