// The converter and the WAV writer against sox, the independent reference.

#include <gtest/gtest.h>

#include <fstream>

#include "speech/foundation/AudioConverter.h"
#include "speech/foundation/AudioTestSignals.h"
#include "speech/foundation/AudioWAV.h"
#include "speech/foundation/StreamingAudioSourceFactory.h"
#include "speech/testing/ExternalTools.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

using vocalframe::testing::quoted;
using vocalframe::testing::runTool;
using vocalframe::testing::toolOutput;

class AudioConverterSoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_TOOL("sox");
    VOCALFRAME_REQUIRE_TOOL("soxi");
  }
  std::filesystem::path folder = tavrin::testsupport::processSandbox();
};

TEST_F(AudioConverterSoxTest, ResampledChirpMatchesSoxInLengthLevelAndSpectrum) {
  const auto chirp = folder / "chirp.wav";
  const auto reference = folder / "reference.raw";
  // Two seconds of 48 kHz stereo sweeping 100 Hz to 7 kHz, the channels at different levels.
  runTool("sox -n -r 48000 -c 2 -b 16 " + quoted(chirp) + " synth 2 sine 100-7000 remix 1v0.5 1v0.3");
  runTool("sox " + quoted(chirp) + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(reference));
  const auto expected = vocalframe::testing::readRawFloats(reference);
  const auto converted = AudioConverter().resampleAudioFile(chirp);

  EXPECT_NEAR(static_cast<double>(converted.size()), static_cast<double>(expected.size()), 2.0);
  EXPECT_NEAR(testing::rms(converted), testing::rms(expected), 0.01 * testing::rms(expected));
  // Per quarter second, the power at the sweep's frequencies agrees with sox's.
  const std::size_t window = 4000;
  for (std::size_t start = 0; start + window <= std::min(converted.size(), expected.size());
       start += window) {
    for (double frequency : {200.0, 1000.0, 2500.0, 4000.0, 6000.0}) {
      const double ours = testing::tonePower({converted.data() + start, window}, frequency, 16000.0);
      const double theirs = testing::tonePower({expected.data() + start, window}, frequency, 16000.0);
      EXPECT_NEAR(ours, theirs, 0.05 * theirs + 1e-6) << "window at " << start << ", " << frequency << " Hz";
    }
  }
}

TEST_F(AudioConverterSoxTest, DiskBackedSourceOfAStereoFileMatchesTheWholeConversion) {
  const auto stereo = folder / "stereo.wav";
  // Five seconds of 48 kHz stereo: many 16384-frame blocks through the streaming road.
  runTool("sox -n -r 48000 -c 2 -b 16 " + quoted(stereo) + " synth 5 sine 300-3000 remix 1v0.6 1v0.2");
  const auto whole = AudioConverter().resampleAudioFile(stereo);
  auto [source, seconds] = StreamingAudioSourceFactory().makeDiskBackedSource(stereo, 16000);
  std::vector<float> streamed(static_cast<std::size_t>(source.sampleCount()));
  source.copySamples(streamed.data(), 0, source.sampleCount());
  source.cleanup();
  EXPECT_NEAR(static_cast<double>(streamed.size()), static_cast<double>(whole.size()), 2.0);
  EXPECT_NEAR(testing::rms(streamed), testing::rms(whole), 0.01 * testing::rms(whole));
  // Away from the ends, the two roads agree sample for sample within the resampler's precision.
  for (std::size_t i = 1000; i + 1000 < std::min(streamed.size(), whole.size()); i += 997) {
    ASSERT_NEAR(streamed[i], whole[i], 1e-3f) << i;
  }
}

TEST_F(AudioConverterSoxTest, SoxiReadsTheWrittenWav) {
  const auto samples = testing::sine(440.0, 22050.0, 22050, 0.5f);
  const auto bytes = AudioWAV::data(samples, 22050.0);
  const auto file = folder / "written.wav";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(toolOutput("soxi -r " + quoted(file)), "22050");
  EXPECT_EQ(toolOutput("soxi -c " + quoted(file)), "1");
  EXPECT_EQ(toolOutput("soxi -b " + quoted(file)), "16");
  EXPECT_EQ(toolOutput("soxi -s " + quoted(file)), "22050");
  EXPECT_EQ(toolOutput("soxi -e " + quoted(file)), "Signed Integer PCM");
  // Normalised to full scale: sox reports a peak of 1 (to 16-bit precision).
  const std::string stats = toolOutput("sox " + quoted(file) + " -n stat 2>&1 | grep 'Maximum amplitude'");
  EXPECT_NE(stats.find("0.99"), std::string::npos) << stats;
}

}  // namespace
}  // namespace vocalframe::foundation
