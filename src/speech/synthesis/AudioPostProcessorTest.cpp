#include "speech/synthesis/AudioPostProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace vocalframe::synthesis {
namespace {

constexpr float kRate = 24000.0f;

struct Filter {
  std::string_view name;
  std::function<void(std::span<float>)> apply;
};

std::vector<Filter> filters() {
  return {
      {"high-pass", [](std::span<float> s) { AudioPostProcessor::applyHighPass(s, kRate, 80); }},
      {"low-pass", [](std::span<float> s) { AudioPostProcessor::applyLowPass(s, kRate, 10000); }},
      {"shelf", [](std::span<float> s) { AudioPostProcessor::applyHighShelf(s, kRate, 6000, -3); }},
      {"process", [](std::span<float> s) { AudioPostProcessor::process(s, kRate, -3, true); }},
  };
}

TEST(AudioPostProcessorTest, ShortInputsPassThroughWhereTheFiltersHaveNoHistory) {
  for (const Filter& filter : filters()) {
    for (std::vector<float> samples : {std::vector<float>{}, std::vector<float>{0.5f}}) {
      const auto before = samples;
      filter.apply(samples);
      EXPECT_EQ(samples, before) << filter.name;
    }
  }
  // Two samples: the one-pole filters change only the second, the shelf nothing.
  struct Case {
    std::string_view name;
    bool secondChanges;
  };
  const Case cases[] = {{"high-pass", true}, {"low-pass", true}, {"shelf", false}};
  for (const Case& c : cases) {
    for (const Filter& filter : filters()) {
      if (filter.name != c.name) continue;
      std::vector<float> samples{0.5f, -0.25f};
      filter.apply(samples);
      EXPECT_EQ(samples[0], 0.5f) << c.name;
      EXPECT_EQ(samples[1] != -0.25f, c.secondChanges) << c.name;
    }
  }
}

TEST(AudioPostProcessorTest, HighPassRemovesAConstantAfterTheFirstSampleAndLowPassKeepsIt) {
  std::vector<float> high(64, 0.3f);
  AudioPostProcessor::applyHighPass(high, kRate, 80);
  EXPECT_EQ(high[0], 0.3f);
  for (std::size_t i = 1; i < high.size(); ++i) EXPECT_EQ(high[i], 0.0f) << i;

  std::vector<float> low(64, 0.3f);
  AudioPostProcessor::applyLowPass(low, kRate, 10000);
  for (float v : low) EXPECT_NEAR(v, 0.3f, 1e-6f);
}

TEST(AudioPostProcessorTest, ShelfAtAQuarterOfTheRateScalesTheFirstSampleByItsGain) {
  std::vector<float> samples{1.0f, 0.0f, 0.0f, 0.0f};
  AudioPostProcessor::applyHighShelf(samples, kRate, 6000, -3);
  // cos ω ≈ 0, so b0 = A = 10^(−3/40).
  EXPECT_NEAR(samples[0], 0.841395f, 1e-5f);
  // The impulse response continues with b1 − a1·b0.
  EXPECT_NEAR(samples[1], 0.085032f - (-0.101060f) * 0.841395f, 1e-5f);
}

TEST(AudioPostProcessorTest, ProcessChainsTheFiltersItIsAskedFor) {
  std::vector<float> input(480);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.37f * static_cast<float>(i)) + 0.1f;

  struct Case {
    float gainDb;
    bool lowPass;
    bool shelved;
  };
  for (const Case c : {Case{0, false, false}, Case{2, false, false}, Case{-3, false, true},
                       Case{-3, true, true}, Case{0, true, false}}) {
    std::vector<float> expected = input;
    AudioPostProcessor::applyHighPass(expected, kRate, 80);
    if (c.shelved) AudioPostProcessor::applyHighShelf(expected, kRate, 6000, c.gainDb);
    if (c.lowPass) AudioPostProcessor::applyLowPass(expected, kRate, 10000);
    std::vector<float> actual = input;
    AudioPostProcessor::process(actual, kRate, c.gainDb, c.lowPass);
    for (std::size_t i = 0; i < actual.size(); ++i)
      ASSERT_NEAR(actual[i], expected[i], 1e-5f)
          << "gain " << c.gainDb << " low-pass " << c.lowPass << " at " << i;
  }
}

// Samples near the float limit are finite input: a filter's sums of them must not overflow
// into an infinity, which the WAV would write as a full-scale click.
TEST(AudioPostProcessorTest, FiniteSamplesNearTheFloatLimitStayFinite) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const std::vector<std::vector<float>> inputs = {
      {1.2e38f, -1.2e38f, 1.2e38f, -1.2e38f, 1.2e38f, -1.2e38f},
      {kMax, -kMax, kMax, -kMax, 0.0f, kMax, kMax, -kMax},
  };
  for (const Filter& filter : filters()) {
    for (std::vector<float> samples : inputs) {
      filter.apply(samples);
      for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_TRUE(std::isfinite(samples[i])) << filter.name << " at " << i << ": " << samples[i];
    }
  }
}

}  // namespace
}  // namespace vocalframe::synthesis
