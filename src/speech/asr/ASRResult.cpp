#include "speech/asr/ASRResult.h"

namespace vocalframe::asr {

using tavrin::foundation::Json;
using tavrin::foundation::JsonDecoder;
using tavrin::foundation::JsonEncoder;
using tavrin::foundation::JsonObjectReader;
using tavrin::foundation::JsonObjectWriter;

ASRResult ASRResult::replacingText(std::string newText, std::optional<std::vector<std::string>> detectedTerms,
                                   std::optional<std::vector<std::string>> appliedTerms) const {
  ASRResult copy = *this;
  copy.text = std::move(newText);
  copy.ctcDetectedTerms = std::move(detectedTerms);
  copy.ctcAppliedTerms = std::move(appliedTerms);
  return copy;
}

Json tavrinJsonEncode(const TokenTiming& timing, JsonEncoder& encoder) {
  JsonObjectWriter object{encoder};
  object.field("token", timing.token)
      .field("tokenId", timing.tokenId)
      .field("startTime", timing.startTime)
      .field("endTime", timing.endTime)
      .field("confidence", float32JsonValue(timing.confidence));
  return object.take();
}

TokenTiming tavrinJsonDecode(const Json& json, JsonDecoder& decoder, std::type_identity<TokenTiming>) {
  const JsonObjectReader object{decoder, json};
  return {object.field<std::string>("token"), object.field<int>("tokenId"), object.field<double>("startTime"),
          object.field<double>("endTime"), static_cast<float>(object.field<double>("confidence"))};
}

Json tavrinJsonEncode(const ASRResult& result, JsonEncoder& encoder) {
  JsonObjectWriter object{encoder};
  object.field("text", result.text)
      .field("confidence", float32JsonValue(result.confidence))
      .field("duration", result.duration)
      .field("processingTime", result.processingTime)
      .field("tokenTimings", result.tokenTimings)
      .field("performanceMetrics", result.performanceMetrics)
      .field("ctcDetectedTerms", result.ctcDetectedTerms)
      .field("ctcAppliedTerms", result.ctcAppliedTerms);
  return object.take();
}

ASRResult tavrinJsonDecode(const Json& json, JsonDecoder& decoder, std::type_identity<ASRResult>) {
  const JsonObjectReader object{decoder, json};
  ASRResult result;
  result.text = object.field<std::string>("text");
  result.confidence = static_cast<float>(object.field<double>("confidence"));
  result.duration = object.field<double>("duration");
  result.processingTime = object.field<double>("processingTime");
  result.tokenTimings = object.optionalField<std::vector<TokenTiming>>("tokenTimings");
  result.performanceMetrics = object.optionalField<ASRPerformanceMetrics>("performanceMetrics");
  result.ctcDetectedTerms = object.optionalField<std::vector<std::string>>("ctcDetectedTerms");
  result.ctcAppliedTerms = object.optionalField<std::vector<std::string>>("ctcAppliedTerms");
  return result;
}

}  // namespace vocalframe::asr
