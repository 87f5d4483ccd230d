// The decoder-only recogniser's front end against torch.stft and torchaudio's filterbank.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "speech/asr_decoder/WhisperMelSpectrogram.h"
#include "speech/testing/Oracles.h"

namespace vocalframe::asr_decoder {
namespace {

TEST(WhisperMelOracleTest, FeaturesAndFilterbankMatchTorch) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("torch", "python3-torch");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("torchaudio", "python3-torchaudio");
  std::mt19937 random(5);
  std::normal_distribution<float> gaussian(0.0f, 0.2f);
  std::map<std::string, std::vector<float>> cases;
  for (int i = 0; i < 8000; ++i) cases["noise"].push_back(gaussian(random));
  for (int i = 0; i < 8159; ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    cases["tones"].push_back(0.4f * std::sin(2.0f * 3.1415927f * 440.0f * t) +
                             0.2f * std::sin(2.0f * 3.1415927f * 3100.0f * t) + 0.01f * gaussian(random));
  }
  cases["hop"] = std::vector<float>(cases["noise"].begin(), cases["noise"].begin() + 160);
  const auto folder = testing::runOracle("whisper_mel.py", cases);

  WhisperMelSpectrogram mel;
  const auto filterbank = testing::readRawFloats(folder / "filterbank.ref");  // [201][128]
  ASSERT_EQ(filterbank.size(), 201u * 128u);
  for (std::size_t m = 0; m < 128; ++m) {
    for (std::size_t k = 0; k < 201; ++k)
      ASSERT_NEAR(mel.melFilterbankFlat()[m * 201 + k], filterbank[k * 128 + m], 1e-6) << m << "," << k;
  }
  for (const auto& [name, samples] : cases) {
    const auto expected = testing::readRawFloats(folder / (name + ".mel"));
    const auto rows = mel.compute(samples);
    ASSERT_EQ(rows.size() * rows[0].size(), expected.size()) << name;
    float worst = 0.0f;
    for (std::size_t m = 0; m < rows.size(); ++m) {
      for (std::size_t t = 0; t < rows[m].size(); ++t)
        worst = std::max(worst, std::abs(rows[m][t] - expected[m * rows[m].size() + t]));
    }
    EXPECT_LT(worst, 2e-3f) << name;
  }
}

}  // namespace
}  // namespace vocalframe::asr_decoder
