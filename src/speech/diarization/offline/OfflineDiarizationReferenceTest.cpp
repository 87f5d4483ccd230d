// The offline stages against independent references: SciPy and fastcluster
// for the linkage and its cut, Python integers for the K-means generator,
// scikit-learn for Lloyd's iteration, a NumPy transcription of VBx, SciPy's
// log-softmax and Python's Base64 decoder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "foundation/Base64.h"
#include "speech/diarization/offline/AHCClustering.h"
#include "speech/diarization/offline/CentroidLinkage.h"
#include "speech/diarization/offline/KMeansClustering.h"
#include "speech/diarization/offline/OfflineEmbeddingExtractor.h"
#include "speech/diarization/offline/OfflineSegmentationProcessor.h"
#include "speech/diarization/offline/VBxClustering.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/testing/ExternalTools.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using Vectors = std::vector<std::vector<double>>;

class DiarizationReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VOCALFRAME_REQUIRE_PYTHON_MODULE("numpy", "python3-numpy");
    folder = fs::path(std::getenv("HOME")) / "diarization-reference";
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
    const fs::path script =
        tavrin::testsupport::sourceDir() / "src/speech/diarization/offline/testing/diarization_reference.py";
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

TEST_F(DiarizationReferenceTest, LinkageRowsAndCutsMatchSciPyAndFastcluster) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy", "python3-scipy");
  VOCALFRAME_REQUIRE_PYTHON_MODULE("fastcluster", "python3-fastcluster");
  bool sawInversion = false;
  // One Python start per reference: one data set of 150 points.
  const unsigned seed = 1;
  const std::size_t n = 150;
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
  const std::vector<std::size_t> steps{10, 60, 110, 140, 146};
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
  EXPECT_TRUE(sawInversion) << "the data should include inversions";
}

TEST_F(DiarizationReferenceTest, GeneratorStatesAndBoundedDrawsMatchPythonIntegers) {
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

TEST_F(DiarizationReferenceTest, KMeansMatchesScikitLearnLloydFromTheSameStart) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("sklearn", "python3-sklearn");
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

TEST_F(DiarizationReferenceTest, VBxMatchesTheNumPyTranscription) {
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

TEST_F(DiarizationReferenceTest, FrameLogProbabilitiesMatchSciPyLogSoftmax) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy", "python3-scipy");
  OfflineDiarizerConfig config;
  config.sampleRate() = 100;
  config.windowDuration() = 1.0;
  // The published graph's 7 powerset classes.
  for (std::int64_t classes : {7}) {
    const Vectors scores = randomPoints(5, static_cast<std::size_t>(classes), static_cast<unsigned>(classes));
    foundation::FakeModelRuntime runtime;
    runtime.addModel(
        "s.onnx",
        {{{"x", foundation::TensorElementType::float32, {-1, 1, 100}}},
         {{"y", foundation::TensorElementType::float32, {-1, 5, classes}}},
         [&](auto in, auto out) {
           *out[0].allocated = foundation::allocateTensor(out[0].elementType, {in[0].shape[0], 5, classes});
           for (std::int64_t i = 0; i < out[0].allocated->elementCount(); ++i)
             out[0].allocated->template as<float>()[i] = static_cast<float>(
                 8 *
                 scores[static_cast<std::size_t>((i / classes) % 5)][static_cast<std::size_t>(i % classes)]);
         }});
    foundation::MLModel model(runtime.loadModel("s.onnx", {}));
    ::testing::internal::CaptureStderr();
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        foundation::ArrayAudioSampleSource(std::vector<float>(10, 0.1f)), model, config);
    ::testing::internal::GetCapturedStderr();
    Vectors scaled = scores;
    for (auto& row : scaled)
      for (double& x : row) x = static_cast<float>(8 * x);
    const std::vector<double> expected = reference("log_softmax " + quoted(write("scores.txt", scaled)));
    ASSERT_EQ(expected.size(), 5u * static_cast<std::size_t>(classes));
    for (std::size_t f = 0; f < 5; ++f)
      for (std::size_t c = 0; c < static_cast<std::size_t>(classes); ++c)
        EXPECT_NEAR(output.logProbs[0][f][c], expected[f * static_cast<std::size_t>(classes) + c], 2e-5)
            << classes << " classes";
  }
}

TEST_F(DiarizationReferenceTest, LenientBase64MatchesPython) {
  std::mt19937 generator(5);
  for (std::size_t size : {512u, 514u, 3u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    std::string text = tavrin::foundation::base64Encode(bytes);
    for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");  // wrapped like MIME
    const fs::path file = folder / "psi.b64";
    std::ofstream(file, std::ios::binary) << text;
    const auto ours = tavrin::foundation::base64DecodeIgnoringUnknown(text);
    ASSERT_TRUE(ours) << size;
    std::string hex;
    for (std::uint8_t byte : *ours) {
      static const char* digits = "0123456789abcdef";
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    EXPECT_EQ(hex, referenceText("b64decode " + quoted(file))) << size;
  }
}

}  // namespace
}  // namespace vocalframe::diarization::offline
