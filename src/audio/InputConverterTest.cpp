#include "audio/InputConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/PeakWindowRms.h"

namespace tavrin::audio {
namespace {

std::vector<float> interleavedConstant(std::uint32_t frames, std::vector<float> channelValues) {
  std::vector<float> data;
  for (std::uint32_t f = 0; f < frames; ++f)
    data.insert(data.end(), channelValues.begin(), channelValues.end());
  return data;
}

TEST(InputConverterTest, OppositeStereoChannelsCancelToSilence) {
  InputConverter converter;
  const auto data = interleavedConstant(4800, {0.5F, -0.5F});
  const auto chunk = converter.convert(data.data(), 4800, 2, 48'000);
  ASSERT_EQ(chunk.samples.size(), 1600U);
  for (float s : chunk.samples) EXPECT_EQ(s, 0.0F);
}

TEST(InputConverterTest, HighPassRemovesDirectCurrent) {
  InputConverter converter;
  const auto data = interleavedConstant(16'000, {0.4F, 0.4F});
  const auto chunk = converter.convert(data.data(), 16'000, 2, 16'000);
  EXPECT_NEAR(chunk.samples.front(), 0.969541F * 0.4F, 1e-6);
  EXPECT_LT(std::fabs(chunk.samples.back()), 1e-4);
  for (std::size_t i = 1; i < chunk.samples.size(); ++i) EXPECT_LE(chunk.samples[i], chunk.samples[i - 1]);
}

TEST(InputConverterTest, DecimationCursorCarriesAcrossChunks) {
  struct Case {
    double rate;
    std::vector<std::size_t> expectedCounts;
    std::vector<double> expectedCursors;
  };
  const std::vector<Case> cases = {
      {48'000, {171, 171, 170, 171}, {1.0, 2.0, 0.0, 1.0}},
      {16'000, {512, 512}, {0.0, 0.0}},
      {8'000, {1024, 1024}, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    InputConverter converter;
    const auto data = interleavedConstant(512, {0.1F});
    for (std::size_t i = 0; i < c.expectedCounts.size(); ++i) {
      const auto chunk = converter.convert(data.data(), 512, 1, c.rate);
      EXPECT_EQ(chunk.samples.size(), c.expectedCounts[i]);
      EXPECT_NEAR(converter.resampleCursor(), c.expectedCursors[i], 1e-9);
    }
  }
}

TEST(InputConverterTest, PicksEveryThirdFrameAcrossChunkBoundariesAt48Kilohertz) {
  // Frames carry their stream position; undoing the filter recovers which frame was picked.
  InputConverter converter;
  std::vector<float> picked;
  float previousInput = 0;
  float previousOutput = 0;
  for (int chunkIndex = 0; chunkIndex < 3; ++chunkIndex) {
    std::vector<float> ramp(512);
    for (std::size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = static_cast<float>(chunkIndex * 512 + i) / 2048.0F;
    const auto chunk = converter.convert(ramp.data(), 512, 1, 48'000);
    for (float y : chunk.samples) {
      const float x = y / InputConverter::kHighPassCoefficient - previousOutput + previousInput;
      picked.push_back(x * 2048.0F);
      previousInput = x;
      previousOutput = y;
    }
  }
  ASSERT_EQ(picked.size(), 512U);
  for (std::size_t i = 0; i < picked.size(); ++i)
    EXPECT_NEAR(picked[i], 3.0F * static_cast<float>(i), 0.05) << i;
}

TEST(InputConverterTest, FortyFourPointOneKilohertzKeepsTheLongRunRatio) {
  InputConverter converter;
  const auto data = interleavedConstant(512, {0.0F});
  std::size_t total = 0;
  for (int chunk = 1; chunk <= 500; ++chunk) {
    const auto out = converter.convert(data.data(), 512, 1, 44'100);
    EXPECT_TRUE(out.samples.size() == 185 || out.samples.size() == 186) << out.samples.size();
    total += out.samples.size();
    const double expected = chunk * 512.0 * 16'000.0 / 44'100.0;
    EXPECT_LE(std::fabs(static_cast<double>(total) - expected), 1.0);
  }
}

TEST(InputConverterTest, OutputPastCapacityIsDroppedAndTheCursorRestarts) {
  // 16,384 frames at 2 kHz would give 131,072 samples.
  InputConverter converter;
  const auto data = interleavedConstant(InputConverter::kMaxFrames, {0.2F});
  const auto chunk = converter.convert(data.data(), InputConverter::kMaxFrames, 1, 2'000);
  EXPECT_TRUE(chunk.overflowed);
  EXPECT_EQ(chunk.samples.size(), InputConverter::kConvertedCapacity);
  EXPECT_EQ(converter.resampleCursor(), 0.0);
}

TEST(InputConverterTest, RootMeanSquareOfASine) {
  std::vector<float> sine(16'000);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] =
        0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16'000));
  EXPECT_NEAR(rootMeanSquare(sine), 0.5 / std::sqrt(2.0), 1e-4);
  EXPECT_EQ(rootMeanSquare({}), 0.0F);
}

TEST(PeakWindowRmsTest, Cases) {
  std::vector<float> burst(1000, 0.0F);
  for (std::size_t i = 800; i < 900; ++i) burst[i] = 1.0F;
  const auto levels = peakWindowRMS(burst, 800);
  EXPECT_NEAR(levels.rms, std::sqrt(0.1), 1e-6);
  EXPECT_NEAR(levels.peakWindowRms, std::sqrt(0.5), 1e-6);

  const std::vector<float> shortRecording(300, 0.25F);
  const auto same = peakWindowRMS(shortRecording, 800);
  EXPECT_FLOAT_EQ(same.rms, same.peakWindowRms);
  EXPECT_FLOAT_EQ(same.rms, 0.25F);

  EXPECT_EQ(peakWindowRMS({}, 800), PeakWindowLevels{});
}

}  // namespace
}  // namespace tavrin::audio
