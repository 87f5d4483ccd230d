// The decoder-only recogniser's front end against Whisper's log-mel extractor, written out
// in NumPy from its formula (oracles/whisper_log_mel.py), on speech and on tones.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "speech/asr_decoder/WhisperMelSpectrogram.h"
#include "speech/testing/Oracles.h"

namespace vocalframe::asr_decoder {
namespace {

using testing::quoted;
using testing::readRawFloats;
using testing::runTool;

// The features are in log10 units scaled by 1/4: 1e-3 is a quarter of a percent of a decade.
constexpr float kTolerance = 1e-3f;

std::vector<float> spokenSentence() {
  const auto folder = tavrin::testsupport::processSandbox() / "whisper-speech";
  std::filesystem::create_directories(folder);
  const auto wav = folder / "speech.wav";
  const auto raw = folder / "speech.raw";
  runTool("espeak-ng -s 150 -w " + quoted(wav) + " 'The quick brown fox jumps over the lazy dog.'");
  runTool("sox " + quoted(wav) + " -r 16000 -c 1 -e floating-point -b 32 " + quoted(raw));
  return readRawFloats(raw);
}

std::map<std::string, std::vector<float>> signals() {
  std::mt19937 random(5);
  std::normal_distribution<float> gaussian(0.0f, 0.2f);
  std::map<std::string, std::vector<float>> cases;
  cases["speech"] = spokenSentence();
  const auto tone = [](float hz, int i) {
    return std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / 16000.0f);
  };
  for (int i = 0; i < 8159; ++i)  // two tones over a faint noise floor, not a whole number of hops
    cases["tones"].push_back(0.4f * tone(440.0f, i) + 0.2f * tone(3100.0f, i) + 0.01f * gaussian(random));
  for (int i = 0; i < 12000; ++i)  // a quiet low tone, then a loud high one: the floor below the loudest
    cases["loud-after-quiet"].push_back(i < 6000 ? 0.001f * tone(150.0f, i) : 0.9f * tone(6000.0f, i));
  // One hop and a bit more: the 200 reflected samples reach past the other end.
  for (int i = 0; i < 180; ++i) cases["short"].push_back(0.3f * tone(700.0f, i) + 0.05f * gaussian(random));
  return cases;
}

TEST(WhisperMelOracleTest, FeaturesMatchWhispersExtractorOnSpeechAndTones) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  VOCALFRAME_REQUIRE_TOOL("espeak-ng");
  VOCALFRAME_REQUIRE_TOOL("sox");
  const auto cases = signals();
  ASSERT_GT(cases.at("speech").size(), 16000u);
  const auto folder = testing::runOracle("whisper_log_mel.py", cases);

  WhisperMelSpectrogram mel;
  const auto filterbank = readRawFloats(folder / "filterbank.ref");  // [128][201]
  ASSERT_EQ(filterbank.size(), 128u * 201u);
  for (std::size_t i = 0; i < filterbank.size(); ++i)
    ASSERT_NEAR(mel.melFilterbankFlat()[i], filterbank[i], 1e-6) << "band " << i / 201 << ", bin " << i % 201;
  for (const auto& [name, samples] : cases) {
    const auto expected = readRawFloats(folder / (name + ".mel"));
    const auto rows = mel.compute(samples);
    ASSERT_EQ(rows.size(), 128u) << name;
    const std::size_t frames = rows[0].size();
    ASSERT_EQ(frames, samples.size() / 160) << name;
    ASSERT_EQ(expected.size(), 128u * frames) << name;
    float worst = 0.0f;
    for (std::size_t m = 0; m < 128; ++m) {
      for (std::size_t t = 0; t < frames; ++t)
        worst = std::max(worst, std::abs(rows[m][t] - expected[m * frames + t]));
    }
    EXPECT_LT(worst, kTolerance) << name;
  }
}

}  // namespace
}  // namespace vocalframe::asr_decoder
