// The 512-point front end against torch.stft and torchaudio's Slaney filterbank.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "speech/eou/NeMoMelSpectrogram.h"
#include "speech/testing/Oracles.h"

namespace vocalframe::eou {
namespace {

namespace fs = std::filesystem;
using testing::readRawFloats;

std::map<std::string, std::vector<float>> signals() {
  std::mt19937 random(11);
  std::normal_distribution<float> gaussian(0.0f, 0.2f);
  std::map<std::string, std::vector<float>> cases;
  auto& noise = cases["noise"];
  for (int i = 0; i < 8000; ++i) noise.push_back(gaussian(random));
  auto& voiced = cases["voiced"];  // a gliding 120-220 Hz voice with 20 harmonics over a noise floor
  float phase = 0.0f;
  for (int i = 0; i < 24000; ++i) {
    const float t = static_cast<float>(i) / 16000.0f;
    phase += 2.0f * std::numbers::pi_v<float> * (120.0f + 100.0f * std::sin(2.0f * t)) / 16000.0f;
    float sample = 0.01f * gaussian(random);
    for (int h = 1; h <= 20; ++h)
      sample += 0.2f / static_cast<float>(h) * std::sin(static_cast<float>(h) * phase);
    voiced.push_back(sample);
  }
  auto& burst = cases["burst"];  // quiet noise with a loud tone in the middle
  for (int i = 0; i < 10081; ++i) {
    const float tone = (i > 3000 && i < 7000) ? 0.8f * std::sin(0.35f * static_cast<float>(i)) : 0.0f;
    burst.push_back(tone + 0.01f * gaussian(random));
  }
  cases["chunk"] = std::vector<float>(noise.begin(), noise.begin() + 2560);
  return cases;
}

TEST(NeMoMelOracleTest, FeaturesAndFilterbankMatchTorch) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("torch", "python3-torch");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("torchaudio", "python3-torchaudio");
  const auto cases = signals();
  const fs::path folder = testing::runOracle("nemo_mel.py", cases);

  NeMoMelSpectrogram mel;
  const std::vector<float> filterbank = readRawFloats(folder / "filterbank.ref");  // [257][128]
  ASSERT_EQ(filterbank.size(), 257u * 128u);
  for (std::size_t m = 0; m < 128; ++m) {
    for (std::size_t k = 0; k < 257; ++k)
      ASSERT_NEAR(mel.melFilterbank()[m][k], filterbank[k * 128 + m], 1e-6) << m << "," << k;
  }

  for (const auto& [name, samples] : cases) {
    const std::vector<float> expected = readRawFloats(folder / (name + ".mel"));
    const auto ours = mel.computeMelMajor(samples);
    const std::size_t common =
        std::min<std::size_t>(expected.size() / 128, static_cast<std::size_t>(ours.frameCount));
    ASSERT_EQ(common, samples.size() / 160 + 1) << name;
    float worst = 0.0f;
    for (std::size_t t = 0; t < common; ++t) {
      for (std::size_t m = 0; m < 128; ++m) {
        worst = std::max(worst, std::abs(ours.features[m * static_cast<std::size_t>(ours.frameCount) + t] -
                                         expected[t * 128 + m]));
      }
    }
    EXPECT_LT(worst, 1e-3f) << name;
  }
}

}  // namespace
}  // namespace vocalframe::eou
