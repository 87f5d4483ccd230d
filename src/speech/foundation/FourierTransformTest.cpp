#include "speech/foundation/FourierTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace vocalframe::foundation {
namespace {

std::vector<std::complex<double>> naiveTransform(const std::vector<std::complex<float>>& input) {
  const std::size_t n = input.size();
  std::vector<std::complex<double>> output(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      const double phase =
          -2.0 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
      output[k] += std::complex<double>(input[j]) * std::polar(1.0, phase);
    }
  }
  return output;
}

TEST(FourierTransformTest, MatchesTheDefiningSumForEveryMixOfRadices) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (const int length : {1, 2, 3, 5, 8, 12, 30, 400, 512}) {
    std::vector<std::complex<float>> input(static_cast<std::size_t>(length));
    for (auto& x : input) x = {value(random), value(random)};
    std::vector<std::complex<float>> output(input.size());
    FourierTransform transform(length);
    transform.forward(input, output);
    const auto expected = naiveTransform(input);
    for (std::size_t k = 0; k < input.size(); ++k) {
      EXPECT_NEAR(output[k].real(), expected[k].real(), 2e-5 * length) << length << " bin " << k;
      EXPECT_NEAR(output[k].imag(), expected[k].imag(), 2e-5 * length) << length << " bin " << k;
    }
  }
}

TEST(FourierTransformTest, PowerSpectrumZeroPadsShortFramesAndIgnoresExtraValues) {
  FourierTransform transform(8);
  std::vector<float> power(5);
  transform.powerSpectrum(std::vector<float>{1.0f}, power);  // an impulse: flat spectrum
  for (const float p : power) EXPECT_FLOAT_EQ(p, 1.0f);

  std::vector<float> cosine(12);
  for (std::size_t i = 0; i < cosine.size(); ++i)
    cosine[i] = std::cos(2.0f * std::numbers::pi_v<float> * i / 8.0f);
  transform.powerSpectrum(cosine, power);  // only the first eight values count
  EXPECT_NEAR(power[1], 16.0f, 1e-4);
  for (const std::size_t k : {0u, 2u, 3u, 4u}) EXPECT_NEAR(power[k], 0.0f, 1e-4) << k;
}

}  // namespace
}  // namespace vocalframe::foundation
