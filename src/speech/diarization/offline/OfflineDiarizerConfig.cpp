#include "speech/diarization/offline/OfflineDiarizerConfig.h"

#include <cmath>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

using foundation::swiftDouble;
using foundation::swiftFloat;

// 2^63 as a double: the first window length a signed 64-bit count cannot hold.
constexpr double kSampleCountLimit = 9223372036854775808.0;

void require(bool passes, const std::string& message) {
  if (!passes) throw OfflineDiarizationException::invalidConfiguration(message);
}

}  // namespace

std::int64_t OfflineDiarizerConfig::chunkSizeSamples() const {
  return static_cast<std::int64_t>(segmentation.windowDurationSeconds *
                                   static_cast<double>(segmentation.sampleRate));
}

std::int64_t OfflineDiarizerConfig::stepSizeSamples() const {
  const auto step =
      static_cast<std::int64_t>(segmentation.stepRatio * static_cast<double>(chunkSizeSamples()));
  return step < 1 ? 1 : step;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakerBounds(
    std::optional<std::int64_t> minSpeakers, std::optional<std::int64_t> maxSpeakers) const {
  OfflineDiarizerConfig copy = *this;
  copy.clustering.minSpeakers = minSpeakers;
  copy.clustering.maxSpeakers = maxSpeakers;
  copy.clustering.numSpeakers.reset();
  return copy;
}

OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakerCount(std::int64_t numSpeakers) const {
  OfflineDiarizerConfig copy = *this;
  copy.clustering.numSpeakers = numSpeakers;
  copy.clustering.minSpeakers.reset();
  copy.clustering.maxSpeakers.reset();
  return copy;
}

void OfflineDiarizerConfig::validate() const {
  const double threshold = clustering.threshold;
  require(threshold > 0 && threshold <= 1.4142135623730951,
          "clustering.threshold must be within (0, sqrt(2)], got " + swiftDouble(threshold));
  require(clustering.warmStartFa > 0 && clustering.warmStartFb > 0,
          "clustering warm-start Fa/Fb must be positive (Fa=" + swiftDouble(clustering.warmStartFa) +
              ", Fb=" + swiftDouble(clustering.warmStartFb) + ")");
  require(segmentation.windowDurationSeconds > 0,
          "segmentation.windowDurationSeconds must be positive, got " +
              swiftDouble(segmentation.windowDurationSeconds));
  require(segmentation.sampleRate >= 1, "sampleRate must be positive");
  require(segmentation.stepRatio > 0 && segmentation.stepRatio <= 1,
          "segmentation.stepRatio must be within (0, 1], got " + swiftDouble(segmentation.stepRatio));
  // Sample counts of a window must be whole numbers a 64-bit count can hold.
  const double windowSamples =
      segmentation.windowDurationSeconds * static_cast<double>(segmentation.sampleRate);
  require(std::isfinite(windowSamples) && windowSamples < kSampleCountLimit,
          "segmentation window of " + swiftDouble(windowSamples) + " samples is out of range");
  if (embedding.batchSize < 1)
    throw OfflineDiarizationException::invalidBatchSize("embeddingBatchSize must be > 0");
  if (embedding.batchSize > 32)
    throw OfflineDiarizationException::invalidBatchSize(
        "embeddingBatchSize must be <= 32 to fit PLDA batch limits");
  require(vbx.maxIterations >= 1, "maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
  require(vbx.convergenceTolerance > 0, "convergenceTolerance must be positive");
  require(embedding.minSegmentDurationSeconds >= 0, "embedding.minSegmentDuration must be >= 0");
  require(postProcessing.minGapDurationSeconds >= 0, "minGapDuration must be >= 0");
  require(segmentation.minDurationOn >= 0, "segmentation.minDurationOn must be >= 0");
  require(segmentation.minDurationOff >= 0, "segmentation.minDurationOff must be >= 0");
  const float onset = segmentation.speechOnsetThreshold;
  require(onset >= 0 && onset <= 1, "speechOnsetThreshold must be within [0, 1], got " + swiftFloat(onset));
  const float offset = segmentation.speechOffsetThreshold;
  require(offset >= 0 && offset <= onset,
          "speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + swiftFloat(offset));
}

}  // namespace vocalframe::diarization::offline
