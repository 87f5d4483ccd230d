#pragma once
// Declarative JSON coding of stored and sent records. A record names its fields
// once and gets a JSON object whose keys are exactly the field names:
//
//   struct Detail {
//     TavrinCloudErrorCode code{};
//     std::string message;
//     std::optional<std::string> requestId;           // left out when absent
//     LenientOptional<TavrinRateLimitReason> reason;  // unknown text reads as absent
//     TAVRIN_JSON_FIELDS(Detail, code, message, requestId, reason)
//   };
//   TAVRIN_JSON_ENUM_WIRE(TavrinCloudErrorCode, (invalidRequest, "invalid_request"), ...)
//
//   std::string body = encodeJson(detail);             // compact, keys in field order
//   Detail back = decodeJson<Detail>(body);            // throws JsonDecodingError
//
// Pure functions of their inputs; any thread.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/DateForms.h"
#include "foundation/Json.h"
#include "foundation/JsonEnum.h"
#include "foundation/JsonWriter.h"
#include "foundation/PreprocessorForEach.h"

namespace tavrin::foundation {

enum class JsonDateForm {
  iso8601Seconds,        // "2026-03-01T08:05:09Z"; reading accepts whole seconds only
  referenceDateSeconds,  // 794045109.25: seconds since 2001-01-01T00:00:00Z with fraction
};

struct JsonCodingOptions {
  JsonDateForm dates = JsonDateForm::iso8601Seconds;
  JsonReadLimits limits = {};

  // Backend records, the log, snapshots, diagnostics files and debug bundles.
  static JsonCodingOptions iso8601() { return {}; }
  // Records the system stores for itself: snippets, dictionary entries, history,
  // provider configurations, managed-local files and recording backups.
  static JsonCodingOptions referenceDate() { return {.dates = JsonDateForm::referenceDateSeconds}; }
};

// Where a coder stands inside the value, for error messages.
class JsonPath {
 public:
  void push(std::string_view key) { segments_.emplace_back(key); }
  void push(std::size_t index) { segments_.emplace_back(index); }
  void pop() { segments_.pop_back(); }
  // For example "entries[3].term"; empty at the top level.
  std::string text() const;

 private:
  std::vector<std::variant<std::string_view, std::size_t>> segments_;
};

class JsonEncoder;
class JsonDecoder;

// JsonCoder<T> says how one type is written and read:
//   static Json encode(const T&, JsonEncoder&);
//   static T decode(const Json&, JsonDecoder&);
// and, optionally, for its use as a record field:
//   static bool isAbsent(const T&);   // the field's key is left out
//   static T whenMissing();           // the value of a missing key or a null
template <class T>
struct JsonCoder;

template <class T>
concept JsonCodable = requires(const T& value, const Json& json, JsonEncoder& encoder, JsonDecoder& decoder) {
  { JsonCoder<T>::encode(value, encoder) } -> std::same_as<Json>;
  { JsonCoder<T>::decode(json, decoder) } -> std::same_as<T>;
};

class JsonEncoder {
 public:
  explicit JsonEncoder(JsonCodingOptions options = {}) : options_(options) {}

  const JsonCodingOptions& options() const { return options_; }

  template <JsonCodable T>
  Json encode(const T& value) {
    return JsonCoder<T>::encode(value, *this);
  }

  // Encodes `value` as the member `key` (used for error paths).
  template <JsonCodable T>
  Json encodeAt(std::string_view key, const T& value) {
    path_.push(key);
    Json json = encode(value);
    path_.pop();
    return json;
  }

  Json encodeNumber(double value);
  Json encodeDate(WallTime date);
  JsonPath& path() { return path_; }

 private:
  JsonCodingOptions options_;
  JsonPath path_;
};

class JsonDecoder {
 public:
  explicit JsonDecoder(JsonCodingOptions options = {}) : options_(options) {}

  const JsonCodingOptions& options() const { return options_; }

  template <JsonCodable T>
  T decode(const Json& json) {
    return JsonCoder<T>::decode(json, *this);
  }

  // Decodes `json` as the member `key` or the element at an index (for error paths).
  template <JsonCodable T, class Segment>
  T decodeAt(const Segment& segment, const Json& json) {
    path_.push(segment);
    T value = decode<T>(json);
    path_.pop();
    return value;
  }

  // Throws a JsonDecodingError at the current path (with `key` appended when given).
  [[noreturn]] void fail(JsonDecodingErrorCode code, std::string detail, std::string_view key = {});

  // Type checks that fail with wrongType (or nullValue for a null).
  void expectObject(const Json& json);
  void expectArray(const Json& json);
  const std::string& expectString(const Json& json);

  std::int64_t decodeSigned(const Json& json, std::int64_t min, std::int64_t max);
  std::uint64_t decodeUnsigned(const Json& json, std::uint64_t max);
  double decodeDouble(const Json& json);
  WallTime decodeDate(const Json& json);

 private:
  JsonCodingOptions options_;
  JsonPath path_;
};

// The member `key` of an object, or nullptr when the key is missing.
const Json* findMember(const Json& object, std::string_view key);

// Builds a JSON object member by member, for records that code themselves.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(JsonEncoder& encoder) : encoder_(encoder), object_(Json::object()) {}

  // Writes the member unless the value is absent (an empty optional).
  template <JsonCodable T>
  JsonObjectWriter& field(std::string_view key, const T& value) {
    if constexpr (requires { JsonCoder<T>::isAbsent(value); }) {
      if (JsonCoder<T>::isAbsent(value)) return *this;
    }
    object_[std::string{key}] = encoder_.encodeAt(key, value);
    return *this;
  }

  Json take() { return std::move(object_); }

 private:
  JsonEncoder& encoder_;
  Json object_;
};

// Reads the members of a JSON object, for records that code themselves.
class JsonObjectReader {
 public:
  JsonObjectReader(JsonDecoder& decoder, const Json& object) : decoder_(decoder), object_(object) {
    decoder_.expectObject(object_);
  }

  // A required member: a missing key or a null fails, unless the type reads them
  // as a value of its own (optional, lenient enumeration).
  template <JsonCodable T>
  T field(std::string_view key) const {
    const Json* member = findMember(object_, key);
    if constexpr (requires { JsonCoder<T>::whenMissing(); }) {
      if (member == nullptr || member->is_null()) return JsonCoder<T>::whenMissing();
    } else {
      if (member == nullptr) decoder_.fail(JsonDecodingErrorCode::missingKey, "", key);
      if (member->is_null()) decoder_.fail(JsonDecodingErrorCode::nullValue, "", key);
    }
    return decoder_.decodeAt<T>(key, *member);
  }

  // Missing or null: absent; otherwise the value must read as T.
  template <JsonCodable T>
  std::optional<T> optionalField(std::string_view key) const {
    const Json* member = findMember(object_, key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return decoder_.decodeAt<T>(key, *member);
  }

  // Missing or null: `target` keeps its value (a default); otherwise it is read.
  template <JsonCodable T>
  void fieldIfPresent(std::string_view key, T& target) const {
    const Json* member = findMember(object_, key);
    if (member == nullptr || member->is_null()) return;
    target = decoder_.decodeAt<T>(key, *member);
  }

  bool contains(std::string_view key) const { return findMember(object_, key) != nullptr; }
  JsonDecoder& decoder() const { return decoder_; }

 private:
  JsonDecoder& decoder_;
  const Json& object_;
};

// ---- Records declared with TAVRIN_JSON_FIELDS ----

struct JsonFieldProbe {
  template <class Field>
  void operator()(std::string_view, Field&) const {}
};

template <class T>
concept JsonRecord = requires(T& record, const T& constRecord) {
  tavrinJsonFields(record, JsonFieldProbe{});
  tavrinJsonFields(constRecord, JsonFieldProbe{});
};

// Records declared with TAVRIN_JSON_FIELDS_WITH_DEFAULTS read a missing or null
// key of any field as that field's default value.
template <class T>
concept JsonRecordWithDefaults = JsonRecord<T> && requires {
  typename T::TavrinJsonMissingKeepsDefault;
};

template <JsonRecord T>
struct JsonCoder<T> {
  static Json encode(const T& record, JsonEncoder& encoder) {
    JsonObjectWriter object{encoder};
    tavrinJsonFields(record, [&](std::string_view key, const auto& value) { object.field(key, value); });
    return object.take();
  }

  static T decode(const Json& json, JsonDecoder& decoder) {
    const JsonObjectReader object{decoder, json};
    T record{};
    tavrinJsonFields(record, [&](std::string_view key, auto& value) {
      using Field = std::remove_cvref_t<decltype(value)>;
      if constexpr (JsonRecordWithDefaults<T>) {
        object.fieldIfPresent(key, value);
      } else {
        value = object.template field<Field>(key);
      }
    });
    return record;
  }
};

// ---- Enumerations (tables in JsonEnum.h) ----

template <JsonEnum E>
struct JsonCoder<E> {
  static Json encode(E value, JsonEncoder&) { return Json(std::string{wireValue(value)}); }
  static E decode(const Json& json, JsonDecoder& decoder) {
    const std::string& text = decoder.expectString(json);
    const std::optional<E> value = fromWireValue<E>(text);
    if (!value) decoder.fail(JsonDecodingErrorCode::unknownEnumValue, "\"" + text + "\"");
    return *value;
  }
};

// An optional enumeration that reads an unrecognised text as absent. A value
// that is not text (a number, a list) still fails.
template <JsonEnum E>
class LenientOptional : public std::optional<E> {
 public:
  using std::optional<E>::optional;
  using std::optional<E>::operator=;
  LenientOptional(const std::optional<E>& value) : std::optional<E>(value) {}  // NOLINT: implicit by design

  friend bool operator==(const LenientOptional& a, const LenientOptional& b) {
    return static_cast<const std::optional<E>&>(a) == static_cast<const std::optional<E>&>(b);
  }
  friend bool operator==(const LenientOptional& a, E b) { return a.has_value() && *a == b; }
  friend bool operator==(const LenientOptional& a, std::nullopt_t) { return !a.has_value(); }
};

template <JsonEnum E>
struct JsonCoder<LenientOptional<E>> {
  static Json encode(const LenientOptional<E>& value, JsonEncoder& encoder) {
    return value ? encoder.encode(*value) : Json(nullptr);
  }
  static LenientOptional<E> decode(const Json& json, JsonDecoder& decoder) {
    if (json.is_null()) return std::nullopt;
    return fromWireValue<E>(decoder.expectString(json));
  }
  static bool isAbsent(const LenientOptional<E>& value) { return !value.has_value(); }
  static LenientOptional<E> whenMissing() { return std::nullopt; }
};

// An enumeration that reads an unrecognised text, a null or a missing key as
// `fallback`. A value that is not text still fails. Always written.
template <JsonEnum E, E fallback>
struct LenientEnum {
  E value = fallback;

  LenientEnum() = default;
  LenientEnum(E v) : value(v) {}  // NOLINT: implicit by design
  operator E() const { return value; }
  friend bool operator==(const LenientEnum&, const LenientEnum&) = default;
  friend bool operator==(const LenientEnum& a, E b) { return a.value == b; }
};

template <JsonEnum E, E fallback>
struct JsonCoder<LenientEnum<E, fallback>> {
  static Json encode(const LenientEnum<E, fallback>& value, JsonEncoder& encoder) {
    return encoder.encode(value.value);
  }
  static LenientEnum<E, fallback> decode(const Json& json, JsonDecoder& decoder) {
    if (json.is_null()) return fallback;
    return fromWireValue<E>(decoder.expectString(json)).value_or(fallback);
  }
  static LenientEnum<E, fallback> whenMissing() { return fallback; }
};

// ---- Types that code themselves ----
// A type may define, found by argument-dependent lookup:
//   Json tavrinJsonEncode(const T&, JsonEncoder&);
//   T tavrinJsonDecode(const Json&, JsonDecoder&, std::type_identity<T>);

template <class T>
concept JsonSelfCoding = requires(const T& value, const Json& json, JsonEncoder& encoder,
                                  JsonDecoder& decoder) {
  { tavrinJsonEncode(value, encoder) } -> std::same_as<Json>;
  { tavrinJsonDecode(json, decoder, std::type_identity<T>{}) } -> std::same_as<T>;
};

template <JsonSelfCoding T>
struct JsonCoder<T> {
  static Json encode(const T& value, JsonEncoder& encoder) { return tavrinJsonEncode(value, encoder); }
  static T decode(const Json& json, JsonDecoder& decoder) {
    return tavrinJsonDecode(json, decoder, std::type_identity<T>{});
  }
};

// ---- Scalars ----

template <>
struct JsonCoder<bool> {
  static Json encode(bool value, JsonEncoder&) { return Json(value); }
  static bool decode(const Json& json, JsonDecoder& decoder);
};

template <>
struct JsonCoder<std::string> {
  static Json encode(const std::string& value, JsonEncoder&) { return Json(value); }
  static std::string decode(const Json& json, JsonDecoder& decoder) { return decoder.expectString(json); }
};

// Whole numbers: a JSON number without fraction or exponent, within the type's range.
template <class T>
requires(std::integral<T> && !std::same_as<T, bool>) struct JsonCoder<T> {
  static Json encode(T value, JsonEncoder&) { return Json(value); }
  static T decode(const Json& json, JsonDecoder& decoder) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(
          decoder.decodeSigned(json, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    } else {
      return static_cast<T>(decoder.decodeUnsigned(json, std::numeric_limits<T>::max()));
    }
  }
};

// Fractional numbers: any JSON number; written with a fraction or exponent.
template <>
struct JsonCoder<double> {
  static Json encode(double value, JsonEncoder& encoder) { return encoder.encodeNumber(value); }
  static double decode(const Json& json, JsonDecoder& decoder) { return decoder.decodeDouble(json); }
};

// Dates, in the form the coder's options name.
template <>
struct JsonCoder<WallTime> {
  static Json encode(WallTime value, JsonEncoder& encoder) { return encoder.encodeDate(value); }
  static WallTime decode(const Json& json, JsonDecoder& decoder) { return decoder.decodeDate(json); }
};

// Any JSON value, unchanged.
template <>
struct JsonCoder<Json> {
  static Json encode(const Json& value, JsonEncoder&) { return value; }
  static Json decode(const Json& json, JsonDecoder&) { return json; }
};

// ---- Containers ----

// As a record field: left out when absent, absent when missing or null. Inside a
// list or map: null.
template <JsonCodable T>
struct JsonCoder<std::optional<T>> {
  static Json encode(const std::optional<T>& value, JsonEncoder& encoder) {
    return value ? encoder.encode(*value) : Json(nullptr);
  }
  static std::optional<T> decode(const Json& json, JsonDecoder& decoder) {
    if (json.is_null()) return std::nullopt;
    return decoder.decode<T>(json);
  }
  static bool isAbsent(const std::optional<T>& value) { return !value.has_value(); }
  static std::optional<T> whenMissing() { return std::nullopt; }
};

template <JsonCodable T>
struct JsonCoder<std::vector<T>> {
  static Json encode(const std::vector<T>& values, JsonEncoder& encoder) {
    Json array = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) {
      encoder.path().push(i);
      array.push_back(encoder.encode(values[i]));
      encoder.path().pop();
    }
    return array;
  }
  static std::vector<T> decode(const Json& json, JsonDecoder& decoder) {
    decoder.expectArray(json);
    std::vector<T> values;
    values.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) values.push_back(decoder.decodeAt<T>(i, json[i]));
    return values;
  }
};

// A map from text to values: a JSON object, written in ascending key order.
template <JsonCodable T>
struct JsonCoder<std::map<std::string, T>> {
  static Json encode(const std::map<std::string, T>& values, JsonEncoder& encoder) {
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = encoder.encodeAt(key, value);
    return object;
  }
  static std::map<std::string, T> decode(const Json& json, JsonDecoder& decoder) {
    decoder.expectObject(json);
    std::map<std::string, T> values;
    for (const auto& [key, value] : json.get_ref<const Json::object_t&>()) {
      values.insert_or_assign(key, decoder.decodeAt<T>(key, value));
    }
    return values;
  }
};

// ---- Entry points ----

template <JsonCodable T>
Json encodeJsonValue(const T& value, const JsonCodingOptions& options = {}) {
  JsonEncoder encoder{options};
  return encoder.encode(value);
}

// Throws JsonEncodingError only for a fractional number that is not finite.
template <JsonCodable T>
std::string encodeJson(const T& value, const JsonCodingOptions& options = {}, JsonWriteStyle style = {}) {
  return writeJson(encodeJsonValue(value, options), style);
}

template <JsonCodable T>
T decodeJsonValue(const Json& json, const JsonCodingOptions& options = {}) {
  JsonDecoder decoder{options};
  return decoder.decode<T>(json);
}

// Throws JsonDecodingError for malformed text and for a value that does not read as T.
template <JsonCodable T>
T decodeJson(std::string_view text, const JsonCodingOptions& options = {}) {
  return decodeJsonValue<T>(parseJson(text, options.limits), options);
}

}  // namespace tavrin::foundation

// Inside a record's body: declares its JSON form from its field names, in order.
// Keys are the names as written; optional fields are left out when absent.
#define TAVRIN_JSON_FIELDS(Type, ...)                                                  \
  friend void tavrinJsonFields(Type& tavrinJsonRecord, auto&& tavrinJsonVisit) {       \
    TAVRIN_FOR_EACH(TAVRIN_JSON_FIELD_VISIT, tavrinJsonRecord, __VA_ARGS__)            \
  }                                                                                    \
  friend void tavrinJsonFields(const Type& tavrinJsonRecord, auto&& tavrinJsonVisit) { \
    TAVRIN_FOR_EACH(TAVRIN_JSON_FIELD_VISIT, tavrinJsonRecord, __VA_ARGS__)            \
  }

// As TAVRIN_JSON_FIELDS, but a missing or null key leaves the field at the
// default the record gives it, so every key is optional when reading.
#define TAVRIN_JSON_FIELDS_WITH_DEFAULTS(Type, ...) \
  using TavrinJsonMissingKeepsDefault = void;       \
  TAVRIN_JSON_FIELDS(Type, __VA_ARGS__)

#define TAVRIN_JSON_FIELD_VISIT(record, name) tavrinJsonVisit(#name, record.name);
