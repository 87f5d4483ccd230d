// The diarizers' numeric rules against numpy and scipy on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "speech/diarization/SpeakerUtilities.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/testing/PythonOracle.h"

namespace vocalframe::diarization {
namespace {

using testing::runPythonOracle;

std::vector<std::vector<float>> randomVectors(int count, std::size_t length, float scale, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, scale);
  std::vector<std::vector<float>> vectors(count, std::vector<float>(length));
  for (auto& vector : vectors) {
    for (float& x : vector) x = normal(random);
  }
  return vectors;
}

void expectClose(double actual, double expected, double tolerance) {
  if (std::isinf(expected) || std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(expected) ? std::isnan(actual) : actual == expected)
        << actual << " vs " << expected;
  } else {
    EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, std::abs(expected)));
  }
}

TEST(DiarizationOracle, LogSumExpAgreesWithScipy) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy.special", "python3-scipy");
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto inputs = randomVectors(40, 256, 30.0f, 7);
  inputs[1][3] = -kInf;
  inputs[2].assign(8, -kInf);
  inputs[3][100] = kInf;
  inputs[4].assign(5, 1e30f);
  const auto expected = runPythonOracle(
      "import sys, numpy as np, scipy.special as s\n"
      "np.seterr(all=\"ignore\")\n"
      "for line in sys.stdin:\n"
      "    x = np.array([float(v) for v in line.split()], dtype=np.float64)\n"
      "    print(repr(float(s.logsumexp(x))))\n",
      inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(expected[i].size(), 1u);
    expectClose(logSumExp(inputs[i]), expected[i][0], 1e-5);
  }
}

TEST(DiarizationOracle, NormalizationAndProductsAgreeWithNumpy) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  const auto vectors = randomVectors(12, 256, 2.0f, 11);
  const auto normalized = runPythonOracle(
      "import sys, numpy as np\n"
      "for line in sys.stdin:\n"
      "    x = np.array([float(v) for v in line.split()])\n"
      "    print(\" \".join(repr(float(v)) for v in x / max(np.linalg.norm(x), 1e-12)))\n",
      vectors);
  ASSERT_EQ(normalized.size(), vectors.size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const auto ours = l2Normalize(vectors[i]);
    ASSERT_EQ(ours.size(), normalized[i].size());
    for (std::size_t j = 0; j < ours.size(); ++j) EXPECT_NEAR(ours[j], normalized[i][j], 1e-6);
  }

  // The first line is the vector, the others the matrix rows.
  const auto product = runPythonOracle(
      "import sys, numpy as np\n"
      "rows = [np.array([float(v) for v in line.split()]) for line in sys.stdin]\n"
      "print(\" \".join(repr(float(v)) for v in np.array(rows[1:]) @ rows[0]))\n",
      vectors);
  const std::vector<std::vector<float>> matrix(vectors.begin() + 1, vectors.end());
  const auto ours = matrixVectorProduct(matrix, vectors.front());
  ASSERT_EQ(product.size(), 1u);
  ASSERT_EQ(ours.size(), product[0].size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], product[0][i], 1e-3);
}

TEST(DiarizationOracle, CosineDistanceAgreesWithScipy) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy.spatial", "python3-scipy");
  ::testing::internal::CaptureStderr();
  auto vectors = randomVectors(20, 256, 1.0f, 23);
  // The vectors are compared in pairs. Pairs 4 and 5 are unit length and take
  // the shortcut without square roots; pair 1 is equal, pair 3 opposite.
  for (int i : {8, 9, 10, 11}) vectors[i] = l2Normalize(vectors[i]);
  vectors[2] = vectors[3];
  vectors[7] = vectors[6];
  for (float& x : vectors[7]) x = -x;
  const auto expected = runPythonOracle(
      "import sys, numpy as np\n"
      "from scipy.spatial.distance import cosine\n"
      "rows = [np.array([float(v) for v in line.split()]) for line in sys.stdin]\n"
      "for a, b in zip(rows[0::2], rows[1::2]):\n"
      "    print(repr(float(cosine(a, b))))\n",
      vectors);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(expected.size(), vectors.size() / 2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(SpeakerUtilities::cosineDistance(vectors[2 * i], vectors[2 * i + 1]), expected[i][0], 2e-5)
        << "pair " << i;
  }
}

}  // namespace
}  // namespace vocalframe::diarization
