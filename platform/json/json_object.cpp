// JsonObject: a vector of entries kept sorted by key bytes; lookups are binary searches.
#include "platform/json/json.h"

#include <algorithm>
#include <cstddef>
#include <utility>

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

JsonObject JsonObject::from_entries(std::vector<JsonEntry> entries) {
  auto by_key = [](const JsonEntry& a, const JsonEntry& b) { return a.key < b.key; };
    if (entries.size() <= 16) {
    // Insertion sort: stable, and no scratch buffer for the common small object.
    for (size_t i = 1; i < entries.size(); ++i) {
      if (!by_key(entries[i], entries[i - 1])) continue;
      JsonEntry moving = std::move(entries[i]);
      size_t j = i;
      for (; j > 0 && by_key(moving, entries[j - 1]); --j) entries[j] = std::move(entries[j - 1]);
      entries[j] = std::move(moving);
    }
  } else if (!std::is_sorted(entries.begin(), entries.end(), by_key)) {
    std::stable_sort(entries.begin(), entries.end(), by_key);
  }
  // Equal keys are adjacent and in input order: keep the last of each run.
  size_t out = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    if (out != i) entries[out] = std::move(entries[i]);
    ++out;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(out), entries.end());
  JsonObject object;
  object.entries_ = std::move(entries);
  return object;
}

bool operator==(const JsonObject& a, const JsonObject& b) { return a.entries_ == b.entries_; }

const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const JsonEntry& e, std::string_view k) { return std::string_view(e.key) < k; });
  if (it != entries_.end() && it->key == key) return &it->value;
  return nullptr;
}

}  // namespace tevrin
