// The clustering stages against independent references: SciPy and fastcluster
// for the linkage and its cut, Python integers for the K-means generator,
// scikit-learn for Lloyd's iteration and a NumPy transcription of VBx.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "speech/diarization/offline/AHCClustering.h"
#include "speech/diarization/offline/CentroidLinkage.h"
#include "speech/diarization/offline/KMeansClustering.h"
#include "speech/diarization/offline/VBxClustering.h"
#include "speech/testing/ExternalTools.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using Vectors = std::vector<std::vector<double>>;

class ClusteringReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
    VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy", "python3-scipy");
    VOCALFRAME_REQUIRE_PYTHON_MODULE("fastcluster", "python3-fastcluster");
    VOCALFRAME_REQUIRE_PYTHON_MODULE("sklearn", "python3-sklearn");
    folder = fs::path(std::getenv("HOME")) / "clustering-reference";
    fs::create_directories(folder);
  }

  // Writes rows of numbers, one row per line, at full precision.
  fs::path write(const std::string& name, const Vectors& rows) const {
    const fs::path file = folder / name;
    std::ofstream out(file);
    out.precision(17);
    for (const auto& row : rows) {
      for (double value : row) out << value << ' ';
      out << '\n';
    }
    return file;
  }

  // What the reference script prints, one value per line.
  static std::string referenceText(const std::string& arguments) {
    const fs::path script = fs::path(std::getenv("TAVRIN_SOURCE_DIR")) /
                            "src/speech/diarization/offline/testing/clustering_reference.py";
    return testing::toolOutput("/usr/bin/python3 " + quoted(script) + " " + arguments);
  }

  static std::vector<double> reference(const std::string& arguments) {
    std::istringstream text(referenceText(arguments));
    std::vector<double> values;
    for (std::string word; text >> word;) values.push_back(std::stod(word));
    return values;
  }

  fs::path folder;
};

Vectors randomPoints(std::size_t n, std::size_t d, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Vectors points(n, std::vector<double>(d));
  for (auto& point : points)
    for (double& x : point) x = uniform(generator);
  return points;
}

std::vector<double> flat(const Vectors& rows) {
  std::vector<double> values;
  for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
  return values;
}

TEST_F(ClusteringReferenceTest, LinkageRowsAndCutsMatchSciPyAndFastcluster) {
  bool sawInversion = false;
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::size_t n = 60;
    const Vectors points = randomPoints(n, 5, seed);
    const std::vector<double> data = flat(points);
    std::vector<double> ours(4 * (n - 1));
    ASSERT_EQ(centroidLinkage(data.data(), n, 5, ours.data(), ours.size()), LinkageStatus::ok);
    const std::vector<double> theirs = reference("linkage " + quoted(write("points.txt", points)));
    ASSERT_EQ(theirs.size(), 2 * ours.size());
    for (std::size_t library = 0; library < 2; ++library) {
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const double expected = theirs[library * ours.size() + i];
        if (i % 4 == 2) {
          EXPECT_NEAR(ours[i], expected, 1e-12 * expected) << "seed " << seed << " row " << i / 4;
        } else {
          EXPECT_EQ(ours[i], expected) << "seed " << seed << " row " << i / 4 << " library " << library;
        }
      }
    }
    Vectors rows;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      rows.push_back({ours[4 * i], ours[4 * i + 1], ours[4 * i + 2], ours[4 * i + 3]});
      if (i > 0 && ours[4 * i + 2] < ours[4 * i - 2]) sawInversion = true;
    }
    const fs::path linkageFile = write("linkage.txt", rows);
    const std::vector<std::size_t> steps{10, 30, 50, 56};
    std::ostringstream distances;
    distances.precision(17);
    for (std::size_t step : steps) distances << ' ' << ours[4 * step + 2];
    const std::vector<double> expected = reference("cut " + quoted(linkageFile) + distances.str());
    ASSERT_EQ(expected.size(), steps.size() * n);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::vector<std::int64_t> labels = cutLinkage(ours, n, ours[4 * steps[i] + 2]);
      EXPECT_EQ(std::vector<double>(labels.begin(), labels.end()),
                std::vector<double>(expected.begin() + static_cast<long>(i * n),
                                    expected.begin() + static_cast<long>((i + 1) * n)))
          << "seed " << seed << " cut at the height of row " << steps[i];
    }
  }
  EXPECT_TRUE(sawInversion) << "the data should include inversions";
}

TEST_F(ClusteringReferenceTest, GeneratorStatesAndBoundedDrawsMatchPythonIntegers) {
  const std::vector<std::uint64_t> bounds{
      1, 2, 3, 7, 1000, 9223372036854775809ULL, 18446744073709551615ULL, 12297829382473034411ULL};
  for (std::uint64_t seed : {0ULL, 42ULL, 18446744073709551615ULL}) {
    std::string arguments = "lcg " + std::to_string(seed);
    for (std::uint64_t bound : bounds) arguments += " " + std::to_string(bound);
    std::istringstream text(referenceText(arguments));
    KMeansRandom random(seed);
    std::vector<std::uint64_t> ours;
    for (int i = 0; i < 5; ++i) ours.push_back(random.next());
    for (std::uint64_t bound : bounds) ours.push_back(random.below(bound));
    std::vector<std::uint64_t> theirs;
    for (std::string word; text >> word;) theirs.push_back(std::stoull(word));
    EXPECT_EQ(ours, theirs) << "seed " << seed;
  }
}

TEST_F(ClusteringReferenceTest, KMeansMatchesScikitLearnLloydFromTheSameStart) {
  const std::size_t k = 4, perCluster = 12, d = 8;
  const Vectors noise = randomPoints(k * perCluster, d, 9);
  Vectors points;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    std::vector<double> point = noise[i];
    for (double& x : point) x *= 0.2;
    point[i % k] += 3.0;  // cluster i mod k lies along axis i mod k
    points.push_back(point);
  }
  // Seeds whose starts leave no cluster empty: the reference refills an empty
  // cluster another way.
  const std::vector<std::uint64_t> seeds{3, 6, 20, 12345};
  std::string arguments = "kmeans " + quoted(write("kmeans.txt", points)) + " " + std::to_string(k);
  for (std::uint64_t seed : seeds) arguments += " " + std::to_string(seed);
  const std::vector<double> theirs = reference(arguments);
  const std::size_t perSeed = points.size() + k * d;
  ASSERT_EQ(theirs.size(), seeds.size() * perSeed);
  for (std::size_t s = 0; s < seeds.size(); ++s) {
    const KMeansResult ours = KMeansClustering::cluster(points, static_cast<std::int64_t>(k), 100, seeds[s]);
    const auto expected = theirs.begin() + static_cast<long>(s * perSeed);
    EXPECT_EQ(std::vector<double>(ours.labels.begin(), ours.labels.end()),
              std::vector<double>(expected, expected + static_cast<long>(points.size())))
        << "seed " << seeds[s];
    const std::vector<double> centroids = flat(ours.centroids);
    for (std::size_t i = 0; i < centroids.size(); ++i)
      EXPECT_NEAR(centroids[i], expected[static_cast<long>(points.size() + i)], 1e-12) << "seed " << seeds[s];
  }
}

TEST_F(ClusteringReferenceTest, VBxMatchesTheNumPyTranscription) {
  const std::size_t n = 40, d = 16, k = 3;
  Vectors features = randomPoints(n, d, 21);
  for (std::size_t t = 0; t < n; ++t) features[t][t % 2] += 2.5;  // two speakers
  std::vector<double> psi = randomPoints(1, d, 22).front();
  for (double& x : psi) x = 10.5 + 9.5 * x;  // variances in [1, 20]
  Vectors gamma0(n, std::vector<double>(k, 0.0));
  for (std::size_t t = 0; t < n; ++t) gamma0[t][t % 5 == 0 ? 2 : t % 2] = 1;
  struct Case {
    std::int64_t maxIterations;
    double tolerance;
  };
  for (const Case c : {Case{20, 1e-4}, Case{7, 1e-12}}) {
    const VBxParameters parameters{c.maxIterations, c.tolerance, 0.07, 0.8, 7.0};
    const VBxIteration ours = VBxClustering::iterate(flat(features), n, d, psi, flat(gamma0), k, parameters);
    std::ostringstream arguments;
    arguments.precision(17);
    arguments << "vbx " << quoted(write("features.txt", features)) << ' ' << quoted(write("psi.txt", {psi}))
              << ' ' << quoted(write("gamma.txt", gamma0)) << ' ' << c.maxIterations << ' ' << c.tolerance
              << " 0.07 0.8 7";
    const std::vector<double> theirs = reference(arguments.str());
    ASSERT_FALSE(theirs.empty());
    const auto iterations = static_cast<std::size_t>(theirs[0]);
    ASSERT_EQ(ours.elbos.size(), iterations);
    ASSERT_EQ(theirs.size(), 1 + n * k + k + iterations);
    for (std::size_t i = 0; i < n * k; ++i) EXPECT_NEAR(ours.gamma[i], theirs[1 + i], 1e-10) << i;
    for (std::size_t i = 0; i < k; ++i) EXPECT_NEAR(ours.pi[i], theirs[1 + n * k + i], 1e-10) << i;
    for (std::size_t i = 0; i < iterations; ++i)
      EXPECT_NEAR(ours.elbos[i], theirs[1 + n * k + k + i], 1e-10 * std::abs(theirs[1 + n * k + k + i])) << i;
  }
}

}  // namespace
}  // namespace vocalframe::diarization::offline
