#include "speech/diarization/VectorRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vocalframe::diarization {
namespace {

constexpr float kRoutinesInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VectorRoutines, L2NormalizeScalesToUnitLengthWithAFlooredDivisor) {
  struct Case {
    std::vector<float> input, expected;
  };
  const Case cases[] = {
      {{3, 4}, {0.6f, 0.8f}},
      {{}, {}},
      {{0, 0}, {0, 0}},
      {{1e-13f}, {0.1f}},  // the divisor is 1e-12, not the norm
      {{-2, 0, 0, 0}, {-1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto result = l2Normalize(c.input);
    ASSERT_EQ(result.size(), c.expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) EXPECT_NEAR(result[i], c.expected[i], 1e-6f);
  }
  for (float x : l2Normalize(std::vector<float>{kNaN, 1})) EXPECT_TRUE(std::isnan(x));
}

TEST(VectorRoutines, LogSumExpIsStableAtTheExtremes) {
  struct Case {
    std::vector<float> input;
    float expected;
  };
  const Case cases[] = {
      {{}, -kRoutinesInf},
      {{0, 0}, std::log(2.0f)},
      {{1000, 1000}, 1000 + std::log(2.0f)},
      {{-1000, -1000}, -1000 + std::log(2.0f)},
      {{-kRoutinesInf, -kRoutinesInf}, -kRoutinesInf},  // not NaN: the maximum is not subtracted from itself
      {{-kRoutinesInf, 0}, 0},
      {{kRoutinesInf, 1}, kRoutinesInf},
      {{kRoutinesInf, -kRoutinesInf}, kRoutinesInf},
  };
  for (const auto& c : cases) {
    const float result = logSumExp(c.input);
    if (std::isinf(c.expected)) {
      EXPECT_EQ(result, c.expected);
    } else {
      EXPECT_NEAR(result, c.expected, 1e-4f * std::max(1.0f, std::abs(c.expected)));
    }
  }
  EXPECT_TRUE(std::isnan(logSumExp(std::vector<float>{1, kNaN})));
}

TEST(VectorRoutines, MatrixVectorProductOfRowsAndOfAPackedMatrix) {
  using Matrix = std::vector<std::vector<float>>;
  EXPECT_EQ(matrixVectorProduct(Matrix{{1, 2}, {3, 4}}, std::vector<float>{1, 1}),
            (std::vector<float>{3, 7}));
  EXPECT_TRUE(matrixVectorProduct(Matrix{}, std::vector<float>{1}).empty());
  EXPECT_EQ(matrixVectorProduct(Matrix{{}, {}}, std::vector<float>{}), (std::vector<float>{0, 0}));
  // Broken length preconditions give no result.
  EXPECT_TRUE(matrixVectorProduct(Matrix{{1, 2}, {3}}, std::vector<float>{1, 1}).empty());
  EXPECT_TRUE(matrixVectorProduct(Matrix{{1, 2}}, std::vector<float>{1}).empty());

  const std::vector<float> packed{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(matrixVectorProduct(packed, 3, std::vector<float>{1, -1}), (std::vector<float>{-1, -1, -1}));
  EXPECT_TRUE(matrixVectorProduct(packed, 4, std::vector<float>{1, -1}).empty());
}

}  // namespace
}  // namespace vocalframe::diarization
