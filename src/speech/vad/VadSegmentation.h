#pragma once
// Speech segments of a whole recording from the detector's per-chunk probabilities:
// hysteresis between the speech threshold and a lower negative one, minimum speech and
// silence lengths, padding, and a maximum length enforced by cutting at the best
// silence inside an over-long segment. Works on sample positions of the 4096-sample
// chunk grid. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vocalframe::vad {

enum class VadSegmentationConfigError {
  thresholdOutOfRange,
  negativeDuration,
  nonPositiveMaxSpeech,
  notFinite
};

struct VadSegmentationConfig {
  double minSpeechDuration = 0.15;
  double minSilenceDuration = 0.75;
  double maxSpeechDuration = 14.0;  // may be infinite
  double speechPadding = 0.1;
  float silenceThresholdForSplit = 0.3f;
  std::optional<float> negativeThreshold;
  float negativeThresholdOffset = 0.15f;
  double minSilenceAtMaxSpeech = 0.098;
  bool useMaxPossibleSilenceAtMaxSpeech = true;

  // The configuration, or why it is refused: thresholds outside 0 … 1, a negative or
  // not-finite duration or offset, or a maximum speech duration that is not above 0.
  static std::variant<VadSegmentationConfig, VadSegmentationConfigError> make(
      double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration, double speechPadding,
      float silenceThresholdForSplit, std::optional<float> negativeThreshold, float negativeThresholdOffset,
      double minSilenceAtMaxSpeech, bool useMaxPossibleSilenceAtMaxSpeech);

  // negativeThreshold when set, else max(threshold − negativeThresholdOffset, 0.01).
  float effectiveNegativeThreshold(float threshold) const;
  // The speech threshold: `detectorThreshold` without a negative threshold, else
  // min(negativeThreshold + negativeThresholdOffset, 1).
  float speechThreshold(float detectorThreshold) const;
};

struct CandidateSilence {
  int64_t start = 0;     // sample where the silence began
  int64_t duration = 0;  // samples
  float minProbability = 0.0f;
};

struct VadSegment {
  double startTime = 0.0;
  double endTime = 0.0;

  double duration() const { return endTime - startTime; }
  int64_t startSample(int rate = 16000) const { return static_cast<int64_t>(startTime * rate); }
  int64_t endSample(int rate = 16000) const { return static_cast<int64_t>(endTime * rate); }
  int64_t sampleCount(int rate = 16000) const { return endSample(rate) - startSample(rate); }
  bool operator==(const VadSegment&) const = default;
};

// Seconds as 16 kHz samples, truncated toward zero.
int64_t samplesOf(double seconds);

// (start, end) sample pairs of the speech in `probabilities` (one per 4096-sample chunk)
// with speech threshold `threshold`, padded and clamped to totalSamples.
std::vector<std::pair<int64_t, int64_t>> segmentSpeechSamples(std::span<const float> probabilities,
                                                              int64_t totalSamples,
                                                              const VadSegmentationConfig& config,
                                                              float threshold);

// The segments in seconds; none for no probabilities or totalSamples below 1.
std::vector<VadSegment> segmentSpeech(std::span<const float> probabilities, int64_t totalSamples,
                                      const VadSegmentationConfig& config, float detectorThreshold);

// The audio of each segment, copied.
std::vector<std::vector<float>> speechAudio(std::span<const float> samples,
                                            const std::vector<VadSegment>& segments);

}  // namespace vocalframe::vad
