#pragma once
// What one transcription reports: the text, an overall confidence, the audio's
// duration, the processing time and per-token timings (`TokenTiming`), with the
// JSON forms both records are stored and sent in. Plain values; any thread.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/JsonCoding.h"
#include "speech/asr/ASRPerformanceMetrics.h"

namespace vocalframe::asr {

struct TokenTiming {
  std::string token;
  int tokenId = 0;
  double startTime = 0;
  double endTime = 0;
  float confidence = 0;

  bool operator==(const TokenTiming&) const = default;
};

struct ASRResult {
  std::string text;
  float confidence = 0;
  double duration = 0;
  double processingTime = 0;
  std::optional<std::vector<TokenTiming>> tokenTimings;
  std::optional<ASRPerformanceMetrics> performanceMetrics;
  std::optional<std::vector<std::string>> ctcDetectedTerms;
  std::optional<std::vector<std::string>> ctcAppliedTerms;

  // Audio seconds per second of processing, in single precision, unguarded.
  float rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }
  ASRResult replacingText(std::string newText, std::optional<std::vector<std::string>> detectedTerms,
                          std::optional<std::vector<std::string>> appliedTerms) const;

  bool operator==(const ASRResult&) const = default;
};

tavrin::foundation::Json tavrinJsonEncode(const TokenTiming& timing,
                                          tavrin::foundation::JsonEncoder& encoder);
TokenTiming tavrinJsonDecode(const tavrin::foundation::Json& json, tavrin::foundation::JsonDecoder& decoder,
                             std::type_identity<TokenTiming>);
tavrin::foundation::Json tavrinJsonEncode(const ASRResult& result, tavrin::foundation::JsonEncoder& encoder);
ASRResult tavrinJsonDecode(const tavrin::foundation::Json& json, tavrin::foundation::JsonDecoder& decoder,
                           std::type_identity<ASRResult>);

}  // namespace vocalframe::asr
