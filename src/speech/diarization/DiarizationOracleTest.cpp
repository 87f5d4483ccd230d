// The diarizers' numeric rules against numpy and scipy on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "speech/diarization/SpeakerUtilities.h"
#include "speech/diarization/VectorRoutines.h"
#include "speech/diarization/sortformer/SortformerStateUpdater.h"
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

// The cache compression's selection: scores, disabling, the boost of the newest
// frames, strong and weak boosts and the top-k pick, on random caches with ties
// (repeated rows) and infinite predictions.
TEST(DiarizationOracle, CacheCompressionPicksTheSameFramesAsNumpy) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
  const SortformerConfig config;
  const SortformerStateUpdater updater(config);
  const int capacity = config.spkcacheLen;
  const int silence = config.spkcacheSilFramesPerSpk;
  const float share = static_cast<float>(capacity / 4 - silence);
  const auto strong = static_cast<int>(config.strongBoostRate * share);
  const auto weak = static_cast<int>(config.weakBoostRate * share);
  const auto minPositives = static_cast<int>(config.minPosScoresRate * share);
  std::mt19937 random(31);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<std::vector<float>> caches;
  for (int frames : {189, 200, 219, 219, 250}) {
    std::vector<float> predictions(static_cast<std::size_t>(frames) * 4);
    for (float& x : predictions) x = uniform(random) < 0.3f ? 0.97f : uniform(random);
    for (int f = 10; f < 40; ++f) std::copy_n(predictions.begin() + 4 * 5, 4, predictions.begin() + 4 * f);
    predictions[4 * 50] = std::numeric_limits<float>::infinity();
    predictions[4 * 51 + 1] = -std::numeric_limits<float>::infinity();
    caches.push_back(predictions);
  }
  for (float& x : caches[3]) x = std::round(x * 4) / 4;  // many exact ties

  std::vector<std::vector<float>> inputs;
  for (const auto& cache : caches) {
    inputs.push_back({static_cast<float>(cache.size() / 4), static_cast<float>(capacity),
                      static_cast<float>(silence), static_cast<float>(strong), static_cast<float>(weak),
                      static_cast<float>(minPositives)});
    inputs.push_back(cache);
  }
  const auto expected = runPythonOracle(
      "import sys, numpy as np\n"
      "f32 = np.float32\n"
      "lines = [l.split() for l in sys.stdin]\n"
      "for p, c in zip(lines[0::2], lines[1::2]):\n"
      "    N, L, sil, strong, weak, minpos = (int(float(v)) for v in p)\n"
      "    x = np.array([float(v) for v in c], dtype=f32).reshape(N, 4)\n"
      "    a = f32(0.25)\n"
      "    A = np.log(np.clip(x, a, f32(3.4028235e38)))\n"
      "    B = np.log1p(-np.clip(x, f32(0), f32(1) - a))\n"
      "    sumB = ((B[:, 0] + B[:, 1]) + B[:, 2]) + B[:, 3]\n"
      "    s = ((A - B) + f32(0.6931472)) + sumB[:, None]\n"
      "    pos = ((x > 0.5) & (s > 0)).sum(axis=0)\n"
      "    s = np.where(x <= 0.5, f32(-np.inf), s)\n"
      "    s = np.where((x > 0.5) & (s <= 0) & (pos >= minpos)[None, :], f32(-np.inf), s).astype(f32)\n"
      "    s[L:] += f32(0.05)\n"
      "    for count, boost in ((strong, f32(2) * f32(0.6931472)), (weak, f32(0.6931472))):\n"
      "        for k in range(4):\n"
      "            ok = np.nonzero(s[:, k] != -np.inf)[0]\n"
      "            order = ok[np.lexsort((ok, -s[ok, k]))][:min(N, count)]\n"
      "            s[order, k] += boost\n"
      "    s = np.vstack([s, np.full((sil, 4), np.inf, dtype=f32)])\n"
      "    T = N + sil\n"
      "    flat = np.array([f + T * k for k in range(4) for f in range(T)])\n"
      "    score = np.array([s[f, k] for k in range(4) for f in range(T)])\n"
      "    order = np.lexsort((flat, -score))[:min(L, 4 * T)]\n"
      "    picked = [int(flat[i]) if score[i] != -np.inf else 99999 for i in order]\n"
      "    picked += [99999] * (L - len(picked))\n"
      "    print(\" \".join(str(v) for v in sorted(picked)))\n",
      inputs);
  ASSERT_EQ(expected.size(), caches.size());
  for (std::size_t c = 0; c < caches.size(); ++c) {
    const int frames = static_cast<int>(caches[c].size() / 4);
    auto scores = updater.getLogPredScores(caches[c]);
    updater.disableLowScores(caches[c], scores, minPositives);
    for (std::size_t i = static_cast<std::size_t>(capacity) * 4; i < scores.size(); ++i) {
      scores[i] += config.scoresBoostLatest;
    }
    updater.boostTopkScores(scores, frames, strong, 2 * 0.6931472f);
    updater.boostTopkScores(scores, frames, weak, 0.6931472f);
    scores.resize(static_cast<std::size_t>(frames + silence) * 4, std::numeric_limits<float>::infinity());
    const auto ours = updater.getTopkIndices(scores, frames + silence, capacity);
    ASSERT_EQ(ours.size(), expected[c].size()) << c;
    for (std::size_t i = 0; i < ours.size(); ++i)
      ASSERT_EQ(ours[i], expected[c][i]) << "cache " << c << " slot " << i;
  }
}

}  // namespace
}  // namespace vocalframe::diarization
