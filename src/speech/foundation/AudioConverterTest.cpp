#include "speech/foundation/AudioConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "foundation/CapturingLogSink.h"
#include "speech/foundation/AudioFileReader.h"
#include "speech/foundation/AudioTestSignals.h"
#include "speech/foundation/AudioWAV.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::foundation {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using testing::rms;
using testing::sine;
using testing::zeroCrossingFrequency;

AudioFormat floatFormat(double rate, uint32_t channels) {
  return {CommonFormat::float32, rate, channels, channels > 1};
}

TEST(AudioConverter, EmptyAndSameRateSamplesComeBackUnchanged) {
  const AudioConverter converter;
  EXPECT_TRUE(converter.resampleSamples({}, 44100.0).empty());
  const std::vector<float> samples = {0.1f, -0.2f, 0.3f};
  EXPECT_EQ(converter.resampleSamples(samples, 16000.0), samples);
}

TEST(AudioConverter, BufferInTheTargetFormatIsCopied) {
  const AudioConverter converter;
  AudioPCMBuffer empty(AudioConverter::defaultTargetFormat(), 8);
  EXPECT_TRUE(converter.resampleBuffer(empty).empty());
  auto full = AudioPCMBuffer::withFloatSamples(AudioConverter::defaultTargetFormat(), {0.5f, -0.5f, 0.25f});
  EXPECT_THAT(converter.resampleBuffer(full), ElementsAre(0.5f, -0.5f, 0.25f));
}

TEST(AudioConverter, ResampledSineKeepsItsFrequencyAndAmplitude) {
  const AudioConverter converter;
  struct Case {
    double rate;
    uint32_t channels;
  };
  for (const Case& c : {Case{44100.0, 1}, Case{48000.0, 2}, Case{8000.0, 1}, Case{22050.0, 2}}) {
    const auto frames = static_cast<std::size_t>(c.rate);  // one second
    auto tone = sine(440.0, c.rate, frames, 0.5f);
    std::vector<float> interleaved;
    for (float s : tone) interleaved.insert(interleaved.end(), c.channels, s);
    auto out = converter.resampleBuffer(
        AudioPCMBuffer::withFloatSamples(floatFormat(c.rate, c.channels), interleaved));
    EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 2.0) << c.rate;
    const std::span<const float> middle(out.data() + 2000, out.size() - 4000);  // away from filter edges
    EXPECT_NEAR(zeroCrossingFrequency(middle, 16000.0), 440.0, 0.5) << c.rate;
    EXPECT_NEAR(rms(middle) * std::sqrt(2.0), 0.5, 0.005) << c.rate;
  }
}

TEST(AudioConverter, StereoIsAveragedToMono) {
  const AudioConverter converter;
  std::vector<float> interleaved;
  for (int i = 0; i < 16000; ++i) interleaved.insert(interleaved.end(), {0.6f, -0.2f});
  auto out = converter.resampleBuffer(AudioPCMBuffer::withFloatSamples(floatFormat(16000.0, 2), interleaved));
  ASSERT_EQ(out.size(), 16000u);
  EXPECT_THAT(out[100], FloatEq(0.2f));
}

TEST(AudioConverter, ManyChannelsTakeTheManualRoadExactly) {
  const AudioConverter converter;
  // Three channels of five frames at 24 kHz: means 1, 2, 3, 4, 5 (exact in float).
  std::vector<float> interleaved;
  for (int i = 1; i <= 5; ++i)
    interleaved.insert(interleaved.end(), {float(i) - 1.0f, float(i), float(i) + 1.0f});
  auto buffer = AudioPCMBuffer::withFloatSamples(floatFormat(24000.0, 3), interleaved);
  // Ratio 1.5: positions 0, 1.5, 3 -> 1, 2.5, 4; 5 / 1.5 truncates to 3 samples.
  EXPECT_THAT(converter.resampleBuffer(buffer), ElementsAre(1.0f, 2.5f, 4.0f));
  // At the destination rate the channels are only averaged.
  EXPECT_THAT(converter.convertBuffer(buffer, floatFormat(24000.0, 1)), ElementsAre(1, 2, 3, 4, 5));
  // Ratio 0.8 (24 kHz to 30 kHz): 6 samples at 0, 0.8, ..., 4.0; position 4.0 is the last frame.
  auto up = converter.convertBuffer(buffer, floatFormat(30000.0, 1));
  ASSERT_EQ(up.size(), 6u);
  EXPECT_THAT(up, ElementsAre(FloatEq(1.0f), FloatEq(1.8f), FloatEq(2.6f), FloatEq(3.4f), FloatEq(4.2f),
                              FloatEq(5.0f)));
  // Six channels at three times the target rate yield n / 3 samples, truncated.
  std::vector<float> six(6 * 100, 0.25f);
  EXPECT_EQ(converter.resampleBuffer(AudioPCMBuffer::withFloatSamples(floatFormat(48000.0, 6), six)).size(),
            33u);
}

TEST(AudioConverter, DebugLinesOnlyWhenAskedAndOnlyForRealConversions) {
  tavrin::foundation::CapturingLogSink sink;
  AppLogger::setSystemLogSink(sink);
  const auto stereo =
      AudioPCMBuffer::withFloatSamples(floatFormat(48000.0, 2), std::vector<float>(9600, 0.1f));
  const auto threeAtTarget =
      AudioPCMBuffer::withFloatSamples(floatFormat(16000.0, 3), std::vector<float>(30, 0.1f));
  const auto threeAt48k =
      AudioPCMBuffer::withFloatSamples(floatFormat(48000.0, 3), std::vector<float>(30, 0.1f));
  AudioConverter(std::nullopt, false).resampleBuffer(stereo);
  EXPECT_TRUE(sink.records().empty());
  const AudioConverter debug(std::nullopt, true);
  debug.resampleBuffer(stereo);
  debug.resampleBuffer(threeAtTarget);
  debug.resampleBuffer(threeAt48k);
  AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  EXPECT_THAT(sink.messages(),
              ElementsAre("Audio conversion: 4800 samples → 1600 samples, ratio: 0.3333333333333333",
                          "Manual resampling: 3 channels → mono, 48000.0Hz → 16000.0Hz"));
}

TEST(AudioConverter, SampleBufferFaultsAreTypedErrors) {
  const AudioConverter converter;
  struct Case {
    SampleBuffer buffer;
    const char* message;
  };
  const Case cases[] = {
      {{std::nullopt, 4, {}}, "Sample buffer is missing a valid audio format description."},
      {{AudioFormat{CommonFormat::float32, 0.0, 1, false}, 4, {}},
       "Failed to create a source audio format description for CMSampleBuffer."},
      {{AudioFormat{CommonFormat::int16, 16000.0, 1, false}, 4, std::vector<std::byte>(6)},
       "Failed to copy samples from CMSampleBuffer (status: -12731)"},
  };
  for (const Case& c : cases) {
    try {
      converter.resampleSampleBuffer(c.buffer);
      ADD_FAILURE() << c.message;
    } catch (const AudioConverterException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // 16-bit samples 16384 and -16384 read as 0.5 and -0.5.
  std::vector<std::byte> bytes(4);
  const int16_t pcm[] = {16384, -16384};
  std::memcpy(bytes.data(), pcm, 4);
  EXPECT_THAT(converter.resampleSampleBuffer({AudioFormat{CommonFormat::int16, 16000.0, 1, false}, 2, bytes}),
              ElementsAre(0.5f, -0.5f));
}

TEST(AudioConverter, FilesAreReadWholeAndOpenErrorsPassThrough) {
  const auto folder = tavrin::testsupport::processSandbox();
  const auto tone = sine(1000.0, 8000.0, 8000, 0.8f);
  const auto bytes = AudioWAV::data(tone, 8000.0);
  std::ofstream(folder / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const AudioConverter converter;
  auto out = converter.resampleAudioFileAtPath((folder / "tone.wav").string());
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 2.0);
  EXPECT_NEAR(zeroCrossingFrequency({out.data() + 1000, out.size() - 2000}, 16000.0), 1000.0, 1.0);

  std::ofstream(folder / "junk.wav") << "not audio";
  EXPECT_THROW(converter.resampleAudioFile(folder / "junk.wav"), AudioFileError);
  EXPECT_THROW(converter.resampleAudioFile(folder / "absent.wav"), AudioFileError);
}

}  // namespace
}  // namespace vocalframe::foundation
