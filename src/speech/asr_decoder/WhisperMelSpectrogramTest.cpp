#include "speech/asr_decoder/WhisperMelSpectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(WhisperMelSpectrogramTest, TablesFollowThePeriodicWindowAndTheSlaneyScale) {
  WhisperMelSpectrogram mel;
  EXPECT_EQ(mel.hannWindow()[0], 0.0f);
  EXPECT_NEAR(mel.hannWindow()[200], 1.0f, 1e-6);
  EXPECT_NEAR(mel.hannWindow()[100], mel.hannWindow()[300], 1e-6);
  const auto& bank = mel.melFilterbankFlat();
  ASSERT_EQ(bank.size(), 128u * 201u);
  EXPECT_EQ(bank[0], 0.0f);  // bin 0 is the first filter's rising edge
  EXPECT_GT(bank[127 * 201 + 199], 0.0f);
  EXPECT_NEAR(bank[127 * 201 + 200], 0.0f, 1e-7);  // 8000 Hz ends the last filter
  // Below 1 kHz the bands are evenly spaced, 23.4 Hz apart, each 2/46.8 high: every band
  // reaches at least one of the 40 Hz bins (on the HTK scale four low bands reach none).
  for (std::size_t m = 0; m < 128; ++m) {
    const auto row = bank.begin() + static_cast<std::ptrdiff_t>(m * 201);
    EXPECT_GT(*std::max_element(row, row + 201), 0.0f) << "band " << m;
  }
}

// Frame t is centred on sample 160·t: frame 0 ends before sample 200, frame 1 reaches
// sample 359. An impulse at sample 300 leaves frame 0 at the floor (8 decades, i.e. 2,
// below the loudest value) and lifts frame 1 above it.
TEST(WhisperMelSpectrogramTest, FramesAreCentredOnTheirHop) {
  WhisperMelSpectrogram mel;
  std::vector<float> samples(1600, 0.0f);
  samples[300] = 1.0f;
  const auto rows = mel.compute(samples);
  float loudest = -100.0f;
  for (const auto& row : rows) loudest = std::max(loudest, *std::max_element(row.begin(), row.end()));
  float frame1 = -100.0f;
  for (const auto& row : rows) {
    EXPECT_FLOAT_EQ(row[0], loudest - 2.0f);
    frame1 = std::max(frame1, row[1]);
  }
  EXPECT_GT(frame1, loudest - 1.0f);
}

}  // namespace
}  // namespace vocalframe::asr_decoder
