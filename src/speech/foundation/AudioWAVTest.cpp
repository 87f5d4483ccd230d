#include "speech/foundation/AudioWAV.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

#include "speech/foundation/AudioFileReader.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int16_t s16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

TEST(AudioWAV, HeaderAndSamplesFollowTheLayout) {
  const std::vector<float> samples = {0.5f, -0.25f};
  const auto bytes = AudioWAV::data(samples, 16000.0);
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(bytes, 4), 40u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(bytes, 16), 16u);
  EXPECT_EQ(u32(bytes, 24), 16000u);
  EXPECT_EQ(u32(bytes, 28), 32000u);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u32(bytes, 40), 4u);
  EXPECT_EQ(s16(bytes, 44), 32767);
  EXPECT_EQ(s16(bytes, 46), -16383);
}

TEST(AudioWAV, SilenceAndEmptyInputAreNotScaled) {
  const auto empty = AudioWAV::data({}, 22050.0);
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(u32(empty, 40), 0u);
  EXPECT_EQ(u32(empty, 24), 22050u);
  const std::vector<float> zeros(3, 0.0f);
  const auto silent = AudioWAV::data(zeros, 16000.0);
  for (std::size_t at = 44; at < silent.size(); at += 2) EXPECT_EQ(s16(silent, at), 0);
}

// A sample that is not finite is no sound: it neither sets the scale nor comes out as full scale.
TEST(AudioWAV, SamplesThatAreNotFiniteAreWrittenAsSilence) {
  const std::vector<float> samples = {0.5f, std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), -0.25f};
  const auto bytes = AudioWAV::data(samples, 16000.0);
  const std::vector<int16_t> expected = {32767, 0, 0, 0, -16383};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s16(bytes, 44 + 2 * i), expected[i]) << i;
}

TEST(AudioWAV, LibsndfileReadsTheFileBack) {
  const std::vector<float> samples = {0.1f, -0.4f, 0.2f, 0.0f};
  const auto bytes = AudioWAV::data(samples, 24000.0);
  const auto file = tavrin::testsupport::processSandbox() / "back.wav";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  AudioFileReader reader(file);
  EXPECT_EQ(reader.processingFormat().sampleRate, 24000.0);
  EXPECT_EQ(reader.processingFormat().channelCount, 1u);
  ASSERT_EQ(reader.length(), 4);
  std::vector<float> read(4);
  reader.read(read, 4);
  // Normalised by the peak 0.4: 0.25, -1, 0.5, 0 at 16 bits.
  EXPECT_THAT(
      read, ::testing::Pointwise(::testing::FloatNear(1e-4f), std::vector<float>{0.25f, -1.0f, 0.5f, 0.0f}));
}

}  // namespace
}  // namespace vocalframe::foundation
