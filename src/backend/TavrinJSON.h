#pragma once
// The shared coders of every backend record, of the stored session envelope and of
// the synchronisation state: compact UTF-8 JSON, keys in field order, dates as
// ISO 8601 UTC in whole seconds (read in whole seconds only). Stateless, so any
// thread may use them at once.
//
//   std::string body = TavrinJSON::encoder.encode(request);
//   auto event = TavrinJSON::decoder.decode<TavrinAskDraftStreamEvent>(line);

#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/JsonCoding.h"

namespace tavrin::backend {

using foundation::allCases;
using foundation::fromWireValue;
using foundation::Json;
using foundation::JsonDecoder;
using foundation::JsonEncoder;
using foundation::LenientEnum;
using foundation::LenientOptional;
using foundation::wireValue;
using WireDate = runtime::WallTime;

// A type that is only ever read (the stream events) defines, found by
// argument-dependent lookup: T tavrinJsonDecode(const Json&, JsonDecoder&, std::type_identity<T>).
template <class T>
concept TavrinDecodable = foundation::JsonCodable<T> || requires(const Json& json, JsonDecoder& decoder) {
  { tavrinJsonDecode(json, decoder, std::type_identity<T>{}) } -> std::same_as<T>;
};

struct TavrinJSONDecoder {
  using DecodingError = foundation::JsonDecodingError;

  // Reads one value of type T from UTF-8 JSON text; throws DecodingError saying what
  // was wrong and where.
  template <TavrinDecodable T>
  T decode(std::string_view bytes) const {
    const Json json = foundation::parseJson(bytes, kCodingOptions.limits);
    JsonDecoder decoder{kCodingOptions};
    if constexpr (foundation::JsonCodable<T>) {
      return decoder.decode<T>(json);
    } else {
      return tavrinJsonDecode(json, decoder, std::type_identity<T>{});
    }
  }

  static constexpr foundation::JsonCodingOptions kCodingOptions{};
};

struct TavrinJSONEncoder {
  // Writes `value` as compact JSON; throws foundation::JsonEncodingError only for a
  // fractional number that is not finite.
  template <foundation::JsonCodable T>
  std::string encode(const T& value) const {
    return foundation::encodeJson(value, TavrinJSONDecoder::kCodingOptions);
  }
};

struct TavrinJSON {
  using DecodingError = foundation::JsonDecodingError;
  using EncodingError = foundation::JsonEncodingError;

  static constexpr TavrinJSONDecoder decoder{};
  static constexpr TavrinJSONEncoder encoder{};
};

}  // namespace tavrin::backend
