#pragma once
// The timing and memory record of one recognition (`ASRPerformanceMetrics`,
// JSON keys = field names) and the aggregate over many (`AggregatedMetrics`),
// each with its multi-line summary. Plain values; any thread.

#include <optional>
#include <string>
#include <type_traits>

#include "foundation/JsonCoding.h"

namespace vocalframe::asr {

struct ASRPerformanceMetrics {
  double preprocessorTime = 0;
  double encoderTime = 0;
  double decoderTime = 0;
  double totalProcessingTime = 0;
  float rtfx = 0;
  float peakMemoryMB = 0;
  std::optional<float> gpuUtilization;

  std::string summary() const;
  bool operator==(const ASRPerformanceMetrics&) const = default;
};

struct AggregatedMetrics {
  float averageRTFx = 0;
  double averageProcessingTime = 0;
  float maxMemoryMB = 0;
  int sampleCount = 0;

  std::string summary() const;
  bool operator==(const AggregatedMetrics&) const = default;
};

// A 32-bit float as the double its shortest text reads back as, so that 0.9f
// is written 0.9 and not 0.8999999761581421.
double float32JsonValue(float value);

tavrin::foundation::Json tavrinJsonEncode(const ASRPerformanceMetrics& metrics,
                                          tavrin::foundation::JsonEncoder& encoder);
ASRPerformanceMetrics tavrinJsonDecode(const tavrin::foundation::Json& json,
                                       tavrin::foundation::JsonDecoder& decoder,
                                       std::type_identity<ASRPerformanceMetrics>);

}  // namespace vocalframe::asr
