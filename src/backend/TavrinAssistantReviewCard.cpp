#include "backend/TavrinAssistantReviewCard.h"

namespace tavrin::backend {

Json tavrinJsonEncode(const TavrinAssistantReviewCardFieldValue& value, JsonEncoder& encoder) {
  return std::visit(
      [&](const auto& scalar) -> Json {
        using Scalar = std::decay_t<decltype(scalar)>;
        if constexpr (std::is_same_v<Scalar, TavrinAssistantReviewCardFieldValue::Null>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<Scalar, double>) {
          return encoder.encodeNumber(scalar);
        } else {
          return Json(scalar);
        }
      },
      value.value);
}

// The JSON type of the scalar decides the case; an object or an array reads as null.
TavrinAssistantReviewCardFieldValue tavrinJsonDecode(
    const Json& json, JsonDecoder& decoder, std::type_identity<TavrinAssistantReviewCardFieldValue>) {
  if (json.is_string()) return {json.get<std::string>()};
  if (json.is_number()) return {decoder.decodeDouble(json)};
  if (json.is_boolean()) return {json.get<bool>()};
  return {TavrinAssistantReviewCardFieldValue::Null{}};
}

}  // namespace tavrin::backend
