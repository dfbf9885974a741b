// record_to_json and the rendering of each value kind into the JSON model. Pure C++.
#include "schema_core/src/serialize/render_json.h"

#include <cmath>
#include <type_traits>

#include "platform/base64/base64.h"
#include "platform/datetime/datetime.h"
#include "platform/decimal/decimal.h"
#include "platform/text/format.h"
#include "platform/uuid/uuid.h"
#include "schema_core/src/messages.h"

namespace tevrin::core {

// The kind is tested first because std::get<double> throws for any other alternative. Only a float
// field itself is examined; numbers inside a JSON value are not.
bool is_non_finite(const FieldValue& value) {
  return value.kind() == ValueKind::Float && !std::isfinite(std::get<double>(value.v));
}

CoreError non_finite_float_error(const std::string& name, double value) {
  // NaN has to be tested first: `NaN > 0` is false, so it would otherwise be shown as "-inf".
  std::string_view shown = std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
  return CoreError{SerializationError{name, text::format(msg::kNonFiniteFloat, shown)}};
}

namespace {

// `N` has to cover the longest text `format` writes, as the buffer size is not passed to it. The
// returned length bounds the copy, so the buffer needs no terminator.
template <size_t N, class Format, class T>
std::string format_to_string(Format format, const T& value) {
  char buf[N];
  size_t n = format(value, buf);
  return std::string(buf, n);
}

}  // namespace

// Nothing here can report an error, so a non-finite float must be caught beforehand with
// `is_non_finite`, as `record_to_json` does.
JsonValue render_value(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> JsonValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return JsonValue(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // The sign picks the alternative, so a number has one form in the model: 5 is stored as
          // uint64_t and -5 as int64_t. The cast loses nothing, since it is made only for values
          // of zero or more.
          return v >= 0 ? JsonValue(static_cast<uint64_t>(v)) : JsonValue(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return JsonValue(v);
        } else if constexpr (std::is_same_v<T, Decimal>) {
          return JsonValue(format_to_string<kDecimalTextMax>(format_decimal, v));
        } else if constexpr (std::is_same_v<T, bool>) {
          return JsonValue(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          return JsonValue(format_to_string<kDateTextMax>(format_date, v));
        } else if constexpr (std::is_same_v<T, Time>) {
          return JsonValue(format_to_string<kTimeTextMax>(format_time, v));
        } else if constexpr (std::is_same_v<T, DateTime>) {
          return JsonValue(format_to_string<kRfc3339TextMax>(format_rfc3339_utc, v));
        } else if constexpr (std::is_same_v<T, Uuid>) {
          return JsonValue(format_to_string<kUuidTextSize>(format_uuid, v));
        } else if constexpr (std::is_same_v<T, JsonValue>) {
          return v;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return JsonValue(base64_encode(v.data));
        } else {
          // Any alternative not named above ends here as a default-constructed JsonValue. A new
          // kind added to FieldValue would therefore still compile and land here until it gets a
          // branch of its own.
          return JsonValue();
        }
      },
      value.v);
}

// Descriptors and values are matched by position alone: `values[i]` is stored under the name of
// `descriptors[i]`, so both spans must be in the same order.
std::variant<JsonObject, CoreError> record_to_json(std::span<const FieldDescriptor> descriptors,
                                                   std::span<const FieldValue> values) {
  // The loop indexes both spans with one counter, so unequal lengths are refused before it starts.
  // No single field is to blame, so the error carries the general name `kBatchField`.
  if (descriptors.size() != values.size()) {
    return CoreError{SerializationError{std::string(msg::kBatchField),
                                        text::format(msg::kCountMismatch, descriptors.size(), values.size())}};
  }
  JsonObject object;
  object.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // The check precedes rendering, and the first bad float in descriptor order is the one
    // reported. The object built so far is discarded, so a caller gets either the whole record or
    // an error.
    if (is_non_finite(values[i])) return non_finite_float_error(descriptors[i].name, std::get<double>(values[i].v));
    object.insert(descriptors[i].name, render_value(values[i]));
  }
  return object;
}

}  // namespace tevrin::core
