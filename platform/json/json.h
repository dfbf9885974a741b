// The JSON value model: null, boolean, number, string, array and an object whose keys
// iterate in byte-wise ascending order (inserting an existing key replaces its value),
// and the parser that reads JSON text into it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tevrin {

struct JsonValue;
struct JsonEntry;

class JsonObject {
 public:
  JsonObject();
  JsonObject(const JsonObject&);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject&);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  // Inserts or replaces; keys stay in byte-wise ascending order.
  void insert(std::string key, JsonValue value);
  const JsonValue* find(std::string_view key) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<JsonEntry>& entries() const { return entries_; }
  // Reserve room when the caller knows how many keys are coming.
  void reserve(size_t n);
  // Builds an object from entries in any order; of entries with equal keys the last wins.
  static JsonObject from_entries(std::vector<JsonEntry> entries);

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<JsonEntry> entries_;
};

using JsonArray = std::vector<JsonValue>;

struct JsonValue {
  // Numbers are held as unsigned 64-bit (non-negative integers), signed 64-bit
  // (negative integers) or a 64-bit float, as the parser reads them.
  using Storage = std::variant<std::nullptr_t, bool, uint64_t, int64_t, double, std::string, JsonArray, JsonObject>;
  Storage v{nullptr};

  JsonValue() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, JsonValue>)
  JsonValue(T&& x) : v(std::forward<T>(x)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_array() const { return std::holds_alternative<JsonArray>(v); }
  bool is_object() const { return std::holds_alternative<JsonObject>(v); }

  // Deep, exact comparison (1 as unsigned differs from 1.0 as a float).
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v == b.v; }
};

struct JsonEntry {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonEntry&, const JsonEntry&) = default;
};

// ---- parsing -------------------------------------------------------------------------------

// Arrays and objects nested deeper than this fail with "recursion limit exceeded".
inline constexpr unsigned kJsonMaxDepth = 127;

struct JsonParseError {
  std::string_view message;  // a fixed text such as "expected value"
  uint64_t line = 0;         // from 1
  uint64_t column = 0;       // bytes from 1; at the end of the text, the length of its last line
  // "{message} at line {line} column {column}"
  std::string text() const;
};

struct JsonParseResult {
  JsonValue value;
  JsonParseError error;  // meaningful when !ok
  bool ok = false;
};

// Reads one JSON value with optional white space (space, tab, LF, CR) around it. Integers
// without '-' that fit 64 bits are held unsigned, negative ones that fit as signed, every other
// number as a double ("-0" included); a number past the double range fails. Objects keep one
// entry per key, the last written.
JsonParseResult parse_json(std::string_view text);

}  // namespace tevrin
