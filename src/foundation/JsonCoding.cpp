#include "foundation/JsonCoding.h"

namespace tavrin::foundation {
namespace {

std::string typeName(const Json& json) {
  switch (json.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "a whole number";
    case Json::value_t::number_float:
      return "a fractional number";
    default:
      return std::string{"a value of type "} + json.type_name();
  }
}

}  // namespace

std::string JsonPath::text() const {
  std::string out;
  for (const auto& segment : segments_) {
    if (const auto* key = std::get_if<std::string_view>(&segment)) {
      if (!out.empty()) out += '.';
      out += *key;
    } else {
      out += '[' + std::to_string(std::get<std::size_t>(segment)) + ']';
    }
  }
  return out;
}

Json JsonEncoder::encodeNumber(double value) {
  if (!std::isfinite(value)) throw JsonEncodingError(JsonEncodingErrorCode::nonFiniteNumber, path_.text());
  return Json(value);
}

Json JsonEncoder::encodeDate(WallTime date) {
  switch (options_.dates) {
    case JsonDateForm::iso8601Seconds:
      return Json(formatIso8601Seconds(date));
    case JsonDateForm::referenceDateSeconds:
      return Json(referenceSecondsFromDate(date));
  }
  return Json(formatIso8601Seconds(date));
}

void JsonDecoder::fail(JsonDecodingErrorCode code, std::string detail, std::string_view key) {
  JsonPath where = path_;
  if (!key.empty()) where.push(key);
  throw JsonDecodingError(code, where.text(), std::move(detail));
}

namespace {

[[noreturn]] void wrongType(JsonDecoder& decoder, const Json& json, std::string_view expected) {
  decoder.fail(json.is_null() ? JsonDecodingErrorCode::nullValue : JsonDecodingErrorCode::wrongType,
               "expected " + std::string{expected} + ", found " + typeName(json));
}

}  // namespace

void JsonDecoder::expectObject(const Json& json) {
  if (!json.is_object()) wrongType(*this, json, "an object");
}

void JsonDecoder::expectArray(const Json& json) {
  if (!json.is_array()) wrongType(*this, json, "a list");
}

const std::string& JsonDecoder::expectString(const Json& json) {
  if (!json.is_string()) wrongType(*this, json, "a text");
  return json.get_ref<const std::string&>();
}

std::int64_t JsonDecoder::decodeSigned(const Json& json, std::int64_t min, std::int64_t max) {
  if (json.is_number_integer() && !json.is_number_unsigned()) {
    const auto value = json.get<std::int64_t>();
    if (value >= min && value <= max) return value;
  } else if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (max >= 0 && value <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(value);
  } else {
    wrongType(*this, json, "a whole number");
  }
  fail(JsonDecodingErrorCode::numberOutOfRange, json.dump());
}

std::uint64_t JsonDecoder::decodeUnsigned(const Json& json, std::uint64_t max) {
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (value <= max) return value;
  } else if (!json.is_number_integer()) {
    wrongType(*this, json, "a whole number");
  }
  fail(JsonDecodingErrorCode::numberOutOfRange, json.dump());
}

double JsonDecoder::decodeDouble(const Json& json) {
  if (!json.is_number()) wrongType(*this, json, "a number");
  return json.get<double>();
}

WallTime JsonDecoder::decodeDate(const Json& json) {
  switch (options_.dates) {
    case JsonDateForm::iso8601Seconds: {
      const std::string& text = expectString(json);
      if (const auto date = parseIso8601Seconds(text)) return *date;
      fail(JsonDecodingErrorCode::invalidDate, "\"" + text + "\" is not an ISO 8601 date in whole seconds");
    }
    case JsonDateForm::referenceDateSeconds: {
      const double seconds = decodeDouble(json);
      if (const auto date = dateFromReferenceSeconds(seconds)) return *date;
      fail(JsonDecodingErrorCode::invalidDate, json.dump() + " is out of range");
    }
  }
  fail(JsonDecodingErrorCode::invalidDate, "");
}

const Json* findMember(const Json& object, std::string_view key) {
  for (const auto& [name, value] : object.get_ref<const Json::object_t&>()) {
    if (name == key) return &value;
  }
  return nullptr;
}

bool JsonCoder<bool>::decode(const Json& json, JsonDecoder& decoder) {
  if (!json.is_boolean()) wrongType(decoder, json, "true or false");
  return json.get<bool>();
}

}  // namespace tavrin::foundation
