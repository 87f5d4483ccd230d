#include "speech/diarization/offline/OfflineDiarizerConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {
namespace {

constexpr double kConfigNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OfflineDiarizerConfigTest, DefaultsPassAndGiveTheWindowInSamples) {
  const OfflineDiarizerConfig config;
  EXPECT_NO_THROW(config.validate());
  EXPECT_EQ(config.chunkSizeSamples(), 160000);
  EXPECT_EQ(config.stepSizeSamples(), 32000);
  OfflineDiarizerConfig tinyStep;
  tinyStep.stepRatio() = 1e-6;
  EXPECT_EQ(tinyStep.stepSizeSamples(), 1);
  tinyStep.minGapDuration() = 0.5;
  EXPECT_EQ(tinyStep.postProcessing.minGapDurationSeconds, 0.5);
}

TEST(OfflineDiarizerConfigTest, ValidationReportsTheFirstFailingRule) {
  using Change = std::function<void(OfflineDiarizerConfig&)>;
  struct Case {
    Change change;
    OfflineDiarizationError error;
    std::string description;  // empty: passes
  };
  const auto invalid = [](const std::string& message) { return "Invalid configuration: " + message; };
  const Case cases[] = {
      {[](auto& c) { c.clusteringThreshold() = 1.4142135623730951; }, {}, ""},
      {[](auto& c) { c.clusteringThreshold() = 0; }, OfflineDiarizationError::invalidConfiguration,
       invalid("clustering.threshold must be within (0, sqrt(2)], got 0.0")},
      {[](auto& c) { c.clusteringThreshold() = kConfigNaN; }, OfflineDiarizationError::invalidConfiguration,
       invalid("clustering.threshold must be within (0, sqrt(2)], got nan")},
      {[](auto& c) {
         c.clusteringThreshold() = 0;
         c.embeddingBatchSize() = 0;
       },
       OfflineDiarizationError::invalidConfiguration,
       invalid("clustering.threshold must be within (0, sqrt(2)], got 0.0")},
      {[](auto& c) { c.warmStartFa() = 0; }, OfflineDiarizationError::invalidConfiguration,
       invalid("clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)")},
      {[](auto& c) { c.windowDuration() = -1; }, OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation.windowDurationSeconds must be positive, got -1.0")},
      {[](auto& c) { c.sampleRate() = 0; }, OfflineDiarizationError::invalidConfiguration,
       invalid("sampleRate must be positive")},
      {[](auto& c) { c.stepRatio() = 1; }, {}, ""},
      {[](auto& c) { c.stepRatio() = 0; }, OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation.stepRatio must be within (0, 1], got 0.0")},
      {[](auto& c) { c.windowDuration() = std::numeric_limits<double>::infinity(); },
       OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation window of inf samples is out of range")},
      {[](auto& c) { c.windowDuration() = 1e15; }, OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation window of 1.6e+19 samples is out of range")},
      {[](auto& c) { c.embeddingBatchSize() = 0; }, OfflineDiarizationError::invalidBatchSize,
       "Invalid batch size: embeddingBatchSize must be > 0"},
      {[](auto& c) { c.embeddingBatchSize() = 33; }, OfflineDiarizationError::invalidBatchSize,
       "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
      {[](auto& c) { c.embeddingBatchSize() = 32; }, {}, ""},
      {[](auto& c) { c.maxVBxIterations() = 0; }, OfflineDiarizationError::invalidConfiguration,
       invalid("maxVBxIterations must be > 0, got 0")},
      {[](auto& c) { c.convergenceTolerance() = kConfigNaN; }, OfflineDiarizationError::invalidConfiguration,
       invalid("convergenceTolerance must be positive")},
      {[](auto& c) { c.minSegmentDuration() = -0.1; }, OfflineDiarizationError::invalidConfiguration,
       invalid("embedding.minSegmentDuration must be >= 0")},
      {[](auto& c) { c.minGapDuration() = kConfigNaN; }, OfflineDiarizationError::invalidConfiguration,
       invalid("minGapDuration must be >= 0")},
      {[](auto& c) { c.minDurationOn() = -1; }, OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation.minDurationOn must be >= 0")},
      {[](auto& c) { c.minDurationOff() = -1; }, OfflineDiarizationError::invalidConfiguration,
       invalid("segmentation.minDurationOff must be >= 0")},
      {[](auto& c) { c.speechOnsetThreshold() = 1.1f; }, OfflineDiarizationError::invalidConfiguration,
       invalid("speechOnsetThreshold must be within [0, 1], got 1.1")},
      {[](auto& c) { c.speechOffsetThreshold() = 0.6f; }, OfflineDiarizationError::invalidConfiguration,
       invalid("speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.6")},
      {[](auto& c) { c.speechOffsetThreshold() = 0.5f; }, {}, ""},
  };
  for (const Case& c : cases) {
    OfflineDiarizerConfig config;
    c.change(config);
    if (c.description.empty()) {
      EXPECT_NO_THROW(config.validate());
      continue;
    }
    try {
      config.validate();
      ADD_FAILURE() << "passed: " << c.description;
    } catch (const OfflineDiarizationException& error) {
      EXPECT_EQ(error.code(), c.error) << c.description;
      EXPECT_EQ(error.what(), c.description);
    }
  }
}

TEST(OfflineDiarizerConfigTest, SpeakerCountAndBoundsReplaceEachOther) {
  const OfflineDiarizerConfig bounded = OfflineDiarizerConfig{}.withSpeakerBounds(2, 5);
  const OfflineDiarizerConfig counted = bounded.withSpeakerCount(3);
  EXPECT_EQ(counted.clustering.numSpeakers, 3);
  EXPECT_FALSE(counted.clustering.minSpeakers || counted.clustering.maxSpeakers);
  const OfflineDiarizerConfig lowerOnly = counted.withSpeakerBounds(2, std::nullopt);
  EXPECT_EQ(lowerOnly.clustering.minSpeakers, 2);
  EXPECT_FALSE(lowerOnly.clustering.maxSpeakers || lowerOnly.clustering.numSpeakers);
}

TEST(OfflineDiarizerConfigTest, ErrorDescriptions) {
  EXPECT_STREQ(OfflineDiarizationException::noSpeechDetected().what(), "No speech detected in audio");
  EXPECT_STREQ(OfflineDiarizationException::modelNotLoaded("FBank").what(), "Model not loaded: FBank");
  EXPECT_STREQ(OfflineDiarizationException::processingFailed("x").what(), "Processing failed: x");
  EXPECT_STREQ(OfflineDiarizationException::exportFailed("x").what(), "Failed to export data: x");
}

}  // namespace
}  // namespace vocalframe::diarization::offline
