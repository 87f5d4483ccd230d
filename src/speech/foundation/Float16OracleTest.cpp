// The half-float conversions against numpy.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "speech/foundation/Float16.h"
#include "speech/testing/Oracles.h"

namespace vocalframe::foundation {
namespace {

// halfToFloat over every pattern, floatToHalf over every half's value, the midpoints
// between neighbours (ties to even) and values beyond the half range, against numpy.
TEST(Float16OracleTest, HalfFloatsMatchNumpyOverEveryPattern) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  std::vector<float> inputs;
  for (uint32_t bits = 0; bits < 65536; ++bits) {
    const float value = halfToFloat(static_cast<uint16_t>(bits));
    inputs.push_back(value);
    const float next = halfToFloat(static_cast<uint16_t>(bits + 1));
    if (std::isfinite(value) && std::isfinite(next) && bits != 0x7BFF && bits != 0xFBFF && bits != 0x7FFF)
      inputs.push_back(value + (next - value) / 2.0f);
  }
  for (const float big : {65520.0f, 65519.0f, 1e6f, -1e6f, 1e-9f, -1e-9f, 3e-8f}) inputs.push_back(big);
  const auto folder = vocalframe::testing::runOracle("half_float.py", {{"values", inputs}});
  const auto widened = vocalframe::testing::readRawFloats(folder / "all.f32ref");
  ASSERT_EQ(widened.size(), 65536u);
  std::vector<uint16_t> narrowed(inputs.size());
  {
    std::ifstream in(folder / "values.f16ref", std::ios::binary);
    in.read(reinterpret_cast<char*>(narrowed.data()), static_cast<std::streamsize>(narrowed.size() * 2));
    ASSERT_TRUE(in);
  }
  for (uint32_t bits = 0; bits < 65536; ++bits) {
    const float ours = halfToFloat(static_cast<uint16_t>(bits));
    const float theirs = widened[bits];
    if (std::isnan(theirs)) {
      ASSERT_TRUE(std::isnan(ours)) << bits;
    } else {
      ASSERT_EQ(ours, theirs) << bits;
      ASSERT_EQ(std::signbit(ours), std::signbit(theirs)) << bits;
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const uint16_t ours = floatToHalf(inputs[i]);
    if (std::isnan(inputs[i])) {
      ASSERT_TRUE(std::isnan(halfToFloat(ours))) << i;
    } else {
      ASSERT_EQ(ours, narrowed[i]) << "value " << inputs[i];
    }
  }
}

}  // namespace
}  // namespace vocalframe::foundation
