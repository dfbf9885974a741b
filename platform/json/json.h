// The JSON value model: null, boolean, number, string, array and an object whose keys
// iterate in byte-wise ascending order (inserting an existing key replaces its value).
#pragma once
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
};

struct JsonEntry {
  std::string key;
  JsonValue value;
};

}  // namespace tevrin
