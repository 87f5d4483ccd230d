#include "speech/diarization/SortformerConfig.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "speech/diarization/SortformerPostProcessingConfig.h"

namespace vocalframe::diarization {
namespace {

SortformerConfig custom(int chunkLen, int fifoLen, int spkcacheLen, int period, int silenceSlots = 3) {
  return {chunkLen, 1,    7,     fifoLen, spkcacheLen, period, silenceSlots,
          false,    0.2f, 0.25f, 0.05f,   0.75f,       1.5f,   0.5f};
}

TEST(SortformerConfig, CustomInitializerCorrectsItsLengths) {
  struct Case {
    SortformerConfig config;
    int chunkLen, spkcacheLen, period;
  };
  const Case cases[] = {
      {custom(0, 40, 188, 31), 1, 188, 31},   {custom(-5, 40, 188, 31), 1, 188, 31},
      {custom(6, 40, 10, 31), 6, 16, 31},  // (3 silence slots + 1) x 4 speakers
      {custom(6, 40, 188, 1000), 6, 188, 46}, {custom(6, 40, 188, 2), 6, 188, 6},
      {custom(0, 40, 188, 0), 1, 188, 1},  // the period uses the corrected chunk length
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.config.chunkLen, c.chunkLen);
    EXPECT_EQ(c.config.spkcacheLen, c.spkcacheLen);
    EXPECT_EQ(c.config.spkcacheUpdatePeriod, c.period);
    EXPECT_EQ(c.config.numSpeakers, 4);
    EXPECT_EQ(c.config.maxIndex, 99999);
  }
}

TEST(SortformerConfig, PresetsAndTheirCompatibility) {
  const auto& standard = SortformerConfig::defaultConfiguration();
  const auto& low = SortformerConfig::nvidiaLowLatency();
  const auto& high = SortformerConfig::nvidiaHighLatency();
  EXPECT_EQ(standard.spkcacheUpdatePeriod, 31);
  EXPECT_EQ(low.fifoLen, 188);
  EXPECT_EQ(low.spkcacheUpdatePeriod, 144);
  EXPECT_EQ(high.chunkLen, 340);
  EXPECT_EQ(high.spkcacheUpdatePeriod, 340);
  EXPECT_EQ(standard.chunkMelFrames(), 112);
  EXPECT_EQ(low.chunkMelFrames(), 112);
  EXPECT_EQ(high.chunkMelFrames(), 3048);
  EXPECT_EQ(standard.coreMelFrames(), 48);
  EXPECT_EQ(high.coreMelFrames(), 2720);
  for (const auto* preset : {&standard, &low, &high}) EXPECT_FLOAT_EQ(preset->frameDurationSeconds(), 0.08f);

  EXPECT_FALSE(standard.isCompatible(low));  // same chunk and cache, other FIFO
  SortformerConfig traded = standard;
  traded.chunkLeftContext = 2;
  traded.chunkRightContext = 6;
  traded.spkcacheUpdatePeriod = 7;
  traded.silenceThreshold = 0.9f;
  EXPECT_TRUE(standard.isCompatible(traded));
  traded.spkcacheLen = 189;
  EXPECT_FALSE(standard.isCompatible(traded));
}

TEST(SortformerPostProcessingConfig, SecondsRoundToFramesHalvesAwayFromZero) {
  const auto& defaults = SortformerPostProcessingConfig::defaultConfiguration();
  EXPECT_FLOAT_EQ(defaults.onsetThreshold, 0.5f);
  EXPECT_FALSE(defaults.maxStoredFrames.has_value());
  EXPECT_FLOAT_EQ(defaults.frameDurationSeconds, 0.08f);

  struct Case {
    float seconds;
    int frames;
  };
  for (const Case c : {Case{0.12f, 2}, Case{0.04f, 1}, Case{0.03f, 0}, Case{-0.04f, -1}, Case{0.2f, 3}}) {
    const auto config = SortformerPostProcessingConfig::inSeconds(0.5f, 0.4f, c.seconds, 0, 0, 0, 50);
    EXPECT_EQ(config.onsetPadFrames, c.frames) << c.seconds;
    EXPECT_EQ(config.maxStoredFrames, 50);
    EXPECT_FLOAT_EQ(config.offsetThreshold, 0.4f);
  }

  auto config = SortformerPostProcessingConfig::inFrames(0.6f, 0.4f, 1, 2, 3, 4, std::nullopt);
  EXPECT_EQ(config.offsetPadFrames, 2);
  EXPECT_EQ(config.minFramesOff, 4);
  EXPECT_EQ(config.numSpeakers, 4);
  config.setMinDurationOn(0.2f);
  EXPECT_EQ(config.minFramesOn, 3);
  EXPECT_FLOAT_EQ(config.minDurationOn(), 0.24f);
  config.setMinDurationOff(0.16f);
  EXPECT_FLOAT_EQ(config.minDurationOff(), 0.16f);
  EXPECT_THROW(config.setOffsetPadSeconds(1e30f), std::invalid_argument);
  EXPECT_THROW(config.setOffsetPadSeconds(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
}

}  // namespace
}  // namespace vocalframe::diarization
