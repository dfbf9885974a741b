// JsonObject: a vector of entries kept sorted by key bytes; lookups are binary searches.
#include "platform/json/json.h"

#include <algorithm>

namespace tevrin {

JsonObject::JsonObject() = default;
JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

void JsonObject::reserve(size_t n) { entries_.reserve(n); }

void JsonObject::insert(std::string key, JsonValue value) {
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const JsonEntry& e, const std::string& k) { return e.key < k; });
  if (it != entries_.end() && it->key == key) {
    it->value = std::move(value);
    return;
  }
  entries_.insert(it, JsonEntry{std::move(key), std::move(value)});
}

const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const JsonEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it != entries_.end() && it->key == key) return &it->value;
  return nullptr;
}

}  // namespace tevrin
