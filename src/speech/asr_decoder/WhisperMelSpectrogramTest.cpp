#include "speech/asr_decoder/WhisperMelSpectrogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vocalframe::asr_decoder {
namespace {

TEST(WhisperMelSpectrogramTest, FramesAreWholeHopsAndSilenceSitsAtItsFloor) {
  WhisperMelSpectrogram mel;
  struct Case {
    std::size_t samples, frames;
  };
  for (const Case c : {Case{159, 0}, Case{160, 1}, Case{16000, 100}, Case{16159, 100}}) {
    const auto rows = mel.compute(std::vector<float>(c.samples, 0.0f));
    if (c.frames == 0) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_EQ(rows.size(), 128u) << c.samples;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), c.frames) << c.samples;
      for (const float v : row) ASSERT_FLOAT_EQ(v, -1.5f);
    }
  }
}

TEST(WhisperMelSpectrogramTest, QuietFramesAreRaisedToEightDecadesBelowTheLoudest) {
  WhisperMelSpectrogram mel;
  std::vector<float> samples(3200, 0.0f);
  for (std::size_t i = 1600; i < 2000; ++i) samples[i] = std::sin(0.3f * static_cast<float>(i));
  const auto rows = mel.compute(samples);
  float loudest = -100.0f;
  float quietest = 100.0f;
  for (const auto& row : rows) {
    for (const float v : row) {
      loudest = std::max(loudest, v);
      quietest = std::min(quietest, v);
    }
  }
  EXPECT_FLOAT_EQ(quietest, loudest - 2.0f);  // (g − 8 + 4) / 4 against (g + 4) / 4
}

TEST(WhisperMelSpectrogramTest, TablesFollowThePeriodicWindowAndTheHtkScale) {
  WhisperMelSpectrogram mel;
  EXPECT_EQ(mel.hannWindow()[0], 0.0f);
  EXPECT_NEAR(mel.hannWindow()[200], 1.0f, 1e-6);
  EXPECT_NEAR(mel.hannWindow()[100], mel.hannWindow()[300], 1e-6);
  const auto& bank = mel.melFilterbankFlat();
  ASSERT_EQ(bank.size(), 128u * 201u);
  EXPECT_EQ(bank[0], 0.0f);  // bin 0 is the first filter's rising edge
  EXPECT_GT(bank[127 * 201 + 199], 0.0f);
  EXPECT_NEAR(bank[127 * 201 + 200], 0.0f, 1e-7);  // 8000 Hz ends the last filter
}

}  // namespace
}  // namespace vocalframe::asr_decoder
