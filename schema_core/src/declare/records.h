// The plain records of the core engine: a field's declared type, a compiled field, the typed
// value read for it, validation errors and reports, and the core error. They hold no Python
// object, so worker threads may read them without the interpreter lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/json/json.h"
#include "platform/uuid/uuid.h"

namespace tevrin::core {

// ---- FieldType --------------------------------------------------------------------------

enum class TypeCode : uint32_t {
  Str = 0,
  Int = 1,
  Float = 2,
  Bool = 3,
  Decimal = 4,
  DateTime = 5,
  Date = 6,
  Time = 7,
  Uuid = 8,
  List = 9,
  Dict = 10,
  Bytes = 11,
};
inline constexpr uint32_t kTypeCodeCount = 12;

// Type names in type-code order: the texts of messages, reprs and the Field constructor.
std::string_view type_name(TypeCode code);
// The type code whose name is exactly `name` (byte for byte, case-sensitive).
std::optional<TypeCode> type_code_from_name(std::string_view name);

struct StrConstraints {
  std::optional<uint64_t> max_length;
  std::optional<uint64_t> min_length;
};
struct IntConstraints {
  std::optional<int64_t> min_value;
  std::optional<int64_t> max_value;
};
struct FloatConstraints {
  std::optional<double> min_value;
  std::optional<double> max_value;
};
struct DecimalConstraints {
  std::optional<uint32_t> max_digits;
  std::optional<uint32_t> decimal_places;
};
struct BytesConstraints {
  std::optional<uint64_t> max_length;  // bytes have no minimum length
};

// A field's type code with the constraints that its code allows (codes without constraints
// carry std::monostate). No relation between the constraints is implied.
struct FieldType {
  TypeCode type_code = TypeCode::Str;
  std::variant<std::monostate, StrConstraints, IntConstraints, FloatConstraints, DecimalConstraints, BytesConstraints>
      constraints;

  static FieldType plain(TypeCode code) { return FieldType{code, std::monostate{}}; }
  static FieldType str(StrConstraints c) { return FieldType{TypeCode::Str, c}; }
  static FieldType integer(IntConstraints c) { return FieldType{TypeCode::Int, c}; }
  static FieldType floating(FloatConstraints c) { return FieldType{TypeCode::Float, c}; }
  static FieldType decimal(DecimalConstraints c) { return FieldType{TypeCode::Decimal, c}; }
  static FieldType bytes(BytesConstraints c) { return FieldType{TypeCode::Bytes, c}; }

  // The constraints of the matching code; only valid when type_code says so.
  const StrConstraints& str_constraints() const { return std::get<StrConstraints>(constraints); }
  const IntConstraints& int_constraints() const { return std::get<IntConstraints>(constraints); }
  const FloatConstraints& float_constraints() const { return std::get<FloatConstraints>(constraints); }
  const DecimalConstraints& decimal_constraints() const { return std::get<DecimalConstraints>(constraints); }
  const BytesConstraints& bytes_constraints() const { return std::get<BytesConstraints>(constraints); }
};

// ---- FieldDescriptor ----------------------------------------------------------------------

// One compiled field. `default_` holds no value: like `nullable`, it only lets a missing value
// or None through as Null.
struct FieldDescriptor {
  std::string name;
  FieldType field_type;
  bool nullable = false;
  bool default_ = false;

  bool allows_null() const { return nullable || default_; }
};

// ---- FieldValue ---------------------------------------------------------------------------

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};
struct Bytes {
  std::string data;  // raw bytes
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// The variant order is fixed: Str, Int, Float, Decimal, Bool, Date, Time, DateTime, Uuid,
// Json, Bytes, Null (it differs from the type-code order).
enum class ValueKind : uint8_t {
  Str = 0,
  Int,
  Float,
  Decimal,
  Bool,
  Date,
  Time,
  DateTime,
  Uuid,
  Json,
  Bytes,
  Null,
};

struct FieldValue {
  using Storage = std::variant<std::string, int64_t, double, Decimal, bool, Date, Time, DateTime, Uuid, JsonValue,
                               Bytes, Null>;
  Storage v{std::in_place_index<11>};

  FieldValue() = default;
  static FieldValue str(std::string s) { return FieldValue{Storage{std::in_place_index<0>, std::move(s)}}; }
  static FieldValue integer(int64_t i) { return FieldValue{Storage{std::in_place_index<1>, i}}; }
  static FieldValue floating(double d) { return FieldValue{Storage{std::in_place_index<2>, d}}; }
  static FieldValue decimal(Decimal d) { return FieldValue{Storage{std::in_place_index<3>, d}}; }
  static FieldValue boolean(bool b) { return FieldValue{Storage{std::in_place_index<4>, b}}; }
  static FieldValue date(Date d) { return FieldValue{Storage{std::in_place_index<5>, d}}; }
  static FieldValue time(Time t) { return FieldValue{Storage{std::in_place_index<6>, t}}; }
  static FieldValue datetime(DateTime dt) { return FieldValue{Storage{std::in_place_index<7>, dt}}; }
  static FieldValue uuid(Uuid u) { return FieldValue{Storage{std::in_place_index<8>, u}}; }
  static FieldValue json(JsonValue j) { return FieldValue{Storage{std::in_place_index<9>, std::move(j)}}; }
  static FieldValue bytes(std::string raw) { return FieldValue{Storage{std::in_place_index<10>, Bytes{std::move(raw)}}}; }
  static FieldValue null() { return FieldValue{}; }

  ValueKind kind() const { return static_cast<ValueKind>(v.index()); }
  bool is_null() const { return kind() == ValueKind::Null; }

 private:
  explicit FieldValue(Storage s) : v(std::move(s)) {}
};

// Value-kind names in variant order ("str" ... "bytes"); Null has none and gives "".
std::string_view value_kind_name(ValueKind kind);

// ---- Validation ---------------------------------------------------------------------------

// The unit that the validation engine checks; the engine borrows a sequence of them.
struct FieldCheck {
  FieldDescriptor descriptor;
  FieldValue value;
};

struct ValidationError {
  std::string field;
  std::string message;
  std::string code;
  // Each key at most once; callers must not rely on the order.
  std::vector<std::pair<std::string, std::string>> params;
};

struct ValidationReport {
  std::vector<ValidationError> errors;  // field order, then rule order within a field
  uint64_t valid_count = 0;
  uint64_t error_count = 0;
};

// ---- CoreError ----------------------------------------------------------------------------

struct SerializationError {
  std::string field;
  std::string message;
};
struct NullFieldError {
  std::string field;
};
struct TypeMismatchError {
  std::string field;
  std::string expected;
  std::string got;
};
struct InvalidSchemaError {
  std::string message;
};

struct CoreError {
  std::variant<SerializationError, NullFieldError, TypeMismatchError, InvalidSchemaError> v;
};

// The text of the error: its variant's template with the members filled in.
std::string core_error_display(const CoreError& error);

}  // namespace tevrin::core
