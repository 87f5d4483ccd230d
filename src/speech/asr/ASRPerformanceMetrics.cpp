#include "speech/asr/ASRPerformanceMetrics.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "speech/foundation/TextFormatting.h"

namespace vocalframe::asr {

using foundation::fixedDecimals;
using tavrin::foundation::Json;
using tavrin::foundation::JsonDecoder;
using tavrin::foundation::JsonEncoder;
using tavrin::foundation::JsonObjectReader;
using tavrin::foundation::JsonObjectWriter;

double float32JsonValue(float value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer - 1, value).ptr;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

std::string ASRPerformanceMetrics::summary() const {
  return "Performance Metrics:\n- Preprocessor: " + fixedDecimals(preprocessorTime, 3) +
         "s\n- Encoder: " + fixedDecimals(encoderTime, 3) + "s\n- Decoder: " + fixedDecimals(decoderTime, 3) +
         "s\n- Total: " + fixedDecimals(totalProcessingTime, 3) + "s\n- RTFx: " + fixedDecimals(rtfx, 1) +
         "x real-time\n- Peak Memory: " + fixedDecimals(peakMemoryMB, 1) + " MB\n- GPU Utilization: " +
         (gpuUtilization ? fixedDecimals(*gpuUtilization, 1) + "%" : std::string("N/A"));
}

std::string AggregatedMetrics::summary() const {
  return "Aggregated Metrics (" + std::to_string(sampleCount) +
         " samples):\n- Average RTFx: " + fixedDecimals(averageRTFx, 1) +
         "x real-time\n- Average Processing Time: " + fixedDecimals(averageProcessingTime, 3) +
         "s\n- Max Memory Usage: " + fixedDecimals(maxMemoryMB, 1) + " MB";
}

Json tavrinJsonEncode(const ASRPerformanceMetrics& metrics, JsonEncoder& encoder) {
  JsonObjectWriter object{encoder};
  object.field("preprocessorTime", metrics.preprocessorTime)
      .field("encoderTime", metrics.encoderTime)
      .field("decoderTime", metrics.decoderTime)
      .field("totalProcessingTime", metrics.totalProcessingTime)
      .field("rtfx", float32JsonValue(metrics.rtfx))
      .field("peakMemoryMB", float32JsonValue(metrics.peakMemoryMB));
  if (metrics.gpuUtilization) object.field("gpuUtilization", float32JsonValue(*metrics.gpuUtilization));
  return object.take();
}

ASRPerformanceMetrics tavrinJsonDecode(const Json& json, JsonDecoder& decoder,
                                       std::type_identity<ASRPerformanceMetrics>) {
  const JsonObjectReader object{decoder, json};
  ASRPerformanceMetrics metrics;
  metrics.preprocessorTime = object.field<double>("preprocessorTime");
  metrics.encoderTime = object.field<double>("encoderTime");
  metrics.decoderTime = object.field<double>("decoderTime");
  metrics.totalProcessingTime = object.field<double>("totalProcessingTime");
  metrics.rtfx = static_cast<float>(object.field<double>("rtfx"));
  metrics.peakMemoryMB = static_cast<float>(object.field<double>("peakMemoryMB"));
  if (auto gpu = object.optionalField<double>("gpuUtilization"))
    metrics.gpuUtilization = static_cast<float>(*gpu);
  return metrics;
}

}  // namespace vocalframe::asr
