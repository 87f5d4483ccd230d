#include "audio/AudioLevelMeter.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/VirtualExecutor.h"

namespace tavrin::audio {
namespace {

TEST(AudioLevelMeterTest, ClampsAndPublishesOnlyChanges) {
  runtime::VirtualExecutor main;
  AudioLevelMeter meter(main);
  std::vector<float> published;
  auto subscription = meter.level.subscribe([&](float, float value) { published.push_back(value); });
  struct Step {
    float input;
    float stored;
  };
  const std::vector<Step> steps = {{1.7F, 1.0F}, {1.0F, 1.0F}, {-0.2F, 0.0F}, {0.0F, 0.0F}, {0.25F, 0.25F}};
  for (const auto& step : steps) {
    meter.update(step.input);
    EXPECT_EQ(meter.level.get(), step.stored);
  }
  main.runUntilIdle();
  EXPECT_EQ(published, (std::vector<float>{1.0F, 0.0F, 0.25F}));
}

}  // namespace
}  // namespace tavrin::audio
