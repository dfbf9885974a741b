// The kind tables (canonical names, Django's internal types, default limits) and the text of
// a BridgeError.
#include "django_integration/src/records.h"

#include <array>

#include "django_integration/src/messages.h"
#include "platform/text/format.h"

namespace tevrin::django {

namespace {

// Indexed by the KindTag value: Uuid is 10 and finds "UUIDField". A new kind needs its name at the
// same position; a missing name would still compile and leave an empty text at the end.
constexpr std::array<std::string_view, kKindCount> kCanonicalNames = {
    "CharField", "TextField", "IntegerField", "BigIntegerField", "FloatField", "DecimalField",
    "BooleanField", "DateField", "TimeField", "DateTimeField", "UUIDField", "JSONField",
    "BinaryField", "EmailField", "URLField", "SlugField",
};

struct InternalType {
  std::string_view text;
  KindTag tag;
};

// Every internal type that is kept; several fold into one kind.
constexpr InternalType kInternalTypes[] = {
    {"CharField", KindTag::Char},
    {"TextField", KindTag::Text},
    {"IntegerField", KindTag::Integer},
    {"SmallIntegerField", KindTag::Integer},
    {"PositiveIntegerField", KindTag::Integer},
    {"PositiveSmallIntegerField", KindTag::Integer},
    {"BigIntegerField", KindTag::BigInteger},
    {"PositiveBigIntegerField", KindTag::BigInteger},
    {"FloatField", KindTag::Float},
    {"DecimalField", KindTag::Decimal},
    {"BooleanField", KindTag::Boolean},
    {"NullBooleanField", KindTag::Boolean},
    {"DateField", KindTag::Date},
    {"TimeField", KindTag::Time},
    {"DateTimeField", KindTag::DateTime},
    {"UUIDField", KindTag::Uuid},
    {"JSONField", KindTag::Json},
    {"BinaryField", KindTag::Binary},
    {"EmailField", KindTag::Email},
    {"URLField", KindTag::Url},
    {"SlugField", KindTag::Slug},
};

}  // namespace

// No range check: the tag must be one of the declared kinds.
std::string_view canonical_type_name(KindTag tag) { return kCanonicalNames[static_cast<size_t>(tag)]; }

// The position of the match is the tag itself, so "BigIntegerField" at index 3 gives BigInteger.
// Names that exist only as internal types, such as "SmallIntegerField", give nullopt here.
std::optional<KindTag> kind_from_canonical_name(std::string_view name) {
  for (size_t i = 0; i < kKindCount; ++i) {
    if (kCanonicalNames[i] == name) return static_cast<KindTag>(i);
  }
  return std::nullopt;
}

// An empty text matches no entry, which is how read_field comes to leave out a field whose
// internal type could not be read.
std::optional<KindTag> kind_from_internal_type(std::string_view internal_type) {
  for (const InternalType& entry : kInternalTypes) {
    if (entry.text == internal_type) return entry.tag;
  }
  return std::nullopt;
}

bool has_default_max_length(KindTag tag) {
  return tag == KindTag::Char || tag == KindTag::Email || tag == KindTag::Url || tag == KindTag::Slug;
}

// The default branch serves Char, but it would also answer 255 for a kind without a default, so
// callers check has_default_max_length first.
uint64_t default_max_length(KindTag tag) {
  switch (tag) {
    case KindTag::Email:
      return 254;
    case KindTag::Url:
      return 200;
    case KindTag::Slug:
      return 50;
    default:
      return 255;
  }
}

// Each alternative of the variant needs its own overload, or std::visit does not compile.
// RequiredNull for "title" gives "field 'title' is required but received null".
std::string bridge_error_display(const BridgeError& error) {
  struct Visitor {
    std::string operator()(const BridgeError::Serialization& e) const {
      return text::format(msg::kSerialization, e.field, e.message);
    }
    std::string operator()(const BridgeError::TypeConversion& e) const {
      return text::format(msg::kTypeConversion, e.expected, e.got);
    }
    std::string operator()(const BridgeError::RequiredNull& e) const {
      return text::format(msg::kRequiredNull, e.field);
    }
    // Bypasses the formatter, so braces in the message stay as they are.
    std::string operator()(const BridgeError::Python& e) const { return e.message; }
  };
  return std::visit(Visitor{}, error.v);
}

}  // namespace tevrin::django
