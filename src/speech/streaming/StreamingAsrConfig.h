#pragma once
// The sliding-window streaming recogniser's shared values: its window configuration,
// the record it publishes for every decoded window and its error. Plain values; any
// thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "speech/asr/ASRConfig.h"
#include "speech/asr/ASRResult.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::streaming {

struct StreamingAsrConfig {
  double chunkSeconds = 15.0;               // the centre region of a window, and the hop
  double hypothesisChunkSeconds = 2.0;      // carried; nothing reads it
  double leftContextSeconds = 10.0;         // decoded before the centre region
  double rightContextSeconds = 2.0;         // decoded after it; must have arrived first
  double minContextForConfirmation = 10.0;  // seconds of stream a confirmation needs
  double confirmationThreshold = 0.85;      // confidence a confirmation needs

  static StreamingAsrConfig defaultConfig() { return {}; }
  static StreamingAsrConfig lowLatency() { return {11.0, 1.0, 2.0, 2.0, 10.0, 0.8}; }
  // chunk c and threshold t; the hypothesis chunk is min(c × 0.5, 1), 1 for a NaN product.
  static StreamingAsrConfig withChunk(double chunkSeconds, double confirmationThreshold);

  // The window's sample counts at 16 kHz (truncated): centre C, left L and right R.
  struct SampleCounts {
    int64_t chunk;
    int64_t left;
    int64_t right;
  };
  // Nothing when a value cannot drive the windowing: a count that is not finite or does
  // not fit, a negative length, or no centre at all.
  std::optional<SampleCounts> sampleCounts() const;

  bool operator==(const StreamingAsrConfig&) const = default;
};

struct StreamingTranscriptionUpdate {
  std::string text;
  bool isConfirmed = false;
  float confidence = 0.0f;
  std::chrono::system_clock::time_point timestamp;
  std::vector<int> tokenIds;
  std::vector<asr::TokenTiming> tokenTimings;  // in stream time

  std::vector<std::string> tokens() const;
};

enum class StreamingAsrError {
  streamAlreadyExists,
  audioBufferProcessingFailed,
  audioConversionFailed,
  modelProcessingFailed,
  invalidConfiguration,
  modelsNotLoaded,
  bufferOverflow,
};

class StreamingAsrException : public foundation::PackageError<StreamingAsrError> {
 public:
  static StreamingAsrException streamAlreadyExists(asr::AudioSource source);
  static StreamingAsrException audioBufferProcessingFailed(const std::string& underlyingDescription);
  static StreamingAsrException audioConversionFailed(const std::string& underlyingDescription);
  static StreamingAsrException modelProcessingFailed(const std::string& underlyingDescription);
  static StreamingAsrException invalidConfiguration(const std::string& message);
  static StreamingAsrException modelsNotLoaded();
  static StreamingAsrException bufferOverflow();

 private:
  using PackageError::PackageError;
};

// "microphone" or "system".
std::string caseName(asr::AudioSource source);

}  // namespace vocalframe::streaming
