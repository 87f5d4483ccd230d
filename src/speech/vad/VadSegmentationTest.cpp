#include "speech/vad/VadSegmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vocalframe::vad {
namespace {

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

VadSegmentationConfig with(double minSilence, double padding, double maxSpeech = 14.0,
                           double minSpeech = 0.15) {
  VadSegmentationConfig config;
  config.minSilenceDuration = minSilence;
  config.speechPadding = padding;
  config.maxSpeechDuration = maxSpeech;
  config.minSpeechDuration = minSpeech;
  return config;
}

TEST(VadSegmentationTest, SegmentsOfProbabilityRuns) {
  struct Case {
    const char* name;
    std::vector<float> probabilities;
    int64_t total;
    VadSegmentationConfig config;
    Pairs expected;
  };
  const VadSegmentationConfig defaults;
  const Case cases[] = {
      {"no probabilities", {}, 40960, defaults, {}},
      {"speech from chunk 3 to the end", {0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, 40960, defaults, {{10688, 40960}}},
      {"ends on the fourth silent chunk, padded",
       {0, 1, 1, 1, 0, 0, 0, 0, 0, 0},
       40960,
       defaults,
       {{2496, 17984}}},
      {"an unfinished silence keeps the segment open",
       {0, 1, 1, 1, 0, 0, 0},
       28672,
       defaults,
       {{2496, 28672}}},
      {"between the thresholds neither starts nor ends",
       {0.8f, 0.8f, 1, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f},
       32768,
       defaults,
       {{6592, 32768}}},
      {"close segments meet halfway", {1, 0, 1, 1}, 16384, with(0.0, 0.2), {{0, 6144}, {6144, 16384}}},
      {"shorter than the minimum speech is dropped", {1, 0, 0, 0, 0}, 20480, with(0.75, 0.1, 14.0, 0.5), {}},
      {"over-long without silence: hard cut, the next speech chunk starts anew",
       {1, 1, 1, 1, 1, 1},
       24576,
       with(0.75, 0.1, 1.0),
       {{0, 13888}, {14784, 24576}}},
      {"over-long: cut at the qualifying silence, resume after it",
       {1, 1, 0.1f, 1, 1, 1, 1, 1, 1, 1},
       40960,
       with(0.75, 0.1, 2.0),
       {{0, 9792}, {10688, 40960}}},
      {"over-long: a silence reaching the cut chunk leaves nothing open",
       {1, 1, 1, 1, 1, 0.1f, 0.1f, 1, 1},
       36864,
       with(0.75, 0.1, 2.0),
       {{0, 22080}, {31168, 36864}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segmentSpeechSamples(c.probabilities, c.total, c.config, 0.85f), c.expected) << c.name;
  }
}

TEST(VadSegmentationTest, SegmentsInSecondsAndTheirAudio) {
  const std::vector<float> probabilities{0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(segmentSpeech(probabilities, 0, {}, 0.85f).empty());
  const auto segments = segmentSpeech(probabilities, 40960, {}, 0.85f);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_DOUBLE_EQ(segments[0].startTime, 2496.0 / 16000);
  EXPECT_DOUBLE_EQ(segments[0].endTime, 17984.0 / 16000);
  EXPECT_EQ(segments[0].sampleCount(), 17984 - 2496);

  // A negative threshold moves the speech threshold to it plus the offset.
  VadSegmentationConfig config;
  config.negativeThreshold = 0.4f;
  EXPECT_FLOAT_EQ(config.speechThreshold(0.85f), 0.55f);
  EXPECT_EQ(segmentSpeech(std::vector<float>{0, 0.6f, 0.6f}, 12288, config, 0.85f).size(), 1u);
  EXPECT_FLOAT_EQ(VadSegmentationConfig{}.effectiveNegativeThreshold(0.1f), 0.01f);

  std::vector<float> samples(100);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  const auto audio = speechAudio(samples, {{0.001, 0.002}, {0.005, 0.5}, {0.003, 0.003}});
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[0], (std::vector<float>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(audio[1].size(), 20u);  // clamped to the samples there are
  EXPECT_TRUE(audio[2].empty());
}

TEST(VadSegmentationTest, OutOfRangeConfigurationsAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double minSpeech, minSilence, maxSpeech, padding;
    float split;
    std::optional<float> negative;
    float offset;
    double minSilenceAtMax;
    std::optional<VadSegmentationConfigError> expected;
  };
  using E = VadSegmentationConfigError;
  const Case cases[] = {
      {0.15, 0.75, 14.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, std::nullopt},
      {0.15, 0.75, inf, 0.1, 0.3f, 0.5f, 0.15f, 0.098, std::nullopt},
      {0.15, 0.75, 14.0, 0.1, 1.2f, std::nullopt, 0.15f, 0.098, E::thresholdOutOfRange},
      {0.15, 0.75, 14.0, 0.1, 0.3f, -0.1f, 0.15f, 0.098, E::thresholdOutOfRange},
      {-0.1, 0.75, 14.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, E::negativeDuration},
      {0.15, 0.75, 14.0, 0.1, 0.3f, std::nullopt, -0.15f, 0.098, E::negativeDuration},
      {0.15, inf, 14.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, E::notFinite},
      {0.15, 0.75, 0.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, E::nonPositiveMaxSpeech},
      {0.15, 0.75, std::nan(""), 0.1, 0.3f, std::nullopt, 0.15f, 0.098, E::notFinite},
  };
  for (const Case& c : cases) {
    const auto made = VadSegmentationConfig::make(c.minSpeech, c.minSilence, c.maxSpeech, c.padding, c.split,
                                                  c.negative, c.offset, c.minSilenceAtMax, true);
    if (c.expected) {
      ASSERT_TRUE(std::holds_alternative<VadSegmentationConfigError>(made))
          << c.minSpeech << " " << c.maxSpeech;
      EXPECT_EQ(std::get<VadSegmentationConfigError>(made), *c.expected);
    } else {
      EXPECT_TRUE(std::holds_alternative<VadSegmentationConfig>(made));
    }
  }
}

}  // namespace
}  // namespace vocalframe::vad
