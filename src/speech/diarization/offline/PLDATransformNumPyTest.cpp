// The PLDA transform against the reference steps in NumPy and SciPy, on arrays
// NumPy writes.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "speech/diarization/offline/OfflineDiarizerModels.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/Oracles.h"

namespace vocalframe::diarization::offline {
namespace {

std::vector<double> readDoubles(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<double> values(std::filesystem::file_size(file) / sizeof(double));
  in.read(reinterpret_cast<char*>(values.data()),
          static_cast<std::streamsize>(values.size() * sizeof(double)));
  return values;
}

// The eigenvectors' signs are arbitrary, and VBx does not depend on them: each
// feature is compared up to its sign. The reference inverts two matrices and
// solves the eigenproblem numerically; where two variances lie close together
// its rounding turns their features by up to about 1e-7, hence the tolerance.
TEST(PLDATransformNumPyTest, FeaturesAndVariancesMatchTheReferenceSteps) {
  VOCALFRAME_REQUIRE_PYTHON_MODULE("scipy.linalg", "python3-scipy");
  std::mt19937 generator(5);
  std::normal_distribution<float> normal;
  std::vector<std::vector<float>> embeddings(40, std::vector<float>(256));
  std::vector<float> flat;
  for (auto& row : embeddings) {
    for (float& value : row) value = normal(generator);
    flat.insert(flat.end(), row.begin(), row.end());
  }
  const auto folder = testing::runOracle("plda_features.py", {{"embeddings", flat}});
  const std::filesystem::path models = folder / "models";
  std::filesystem::create_directories(models / "speaker-diarization-plda");
  for (const char* file : {"xvec_transform.npz", "plda.npz"})
    std::filesystem::copy_file(folder / file, models / "speaker-diarization-plda" / file);
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads(hub);
  const PLDATransform transform = OfflineDiarizerModels::loadPlda(models, downloads);

  const std::vector<double> phi = readDoubles(folder / "phi.f64");
  ASSERT_EQ(transform.psi().size(), 128u);
  for (std::size_t k = 0; k < 128; ++k) EXPECT_NEAR(transform.psi()[k], phi[k], 1e-9 * phi[k]) << k;

  const std::vector<double> expected = readDoubles(folder / "features.f64");
  const auto features = transform.transform(embeddings);
  ASSERT_EQ(expected.size(), features.size() * 128);
  for (std::size_t k = 0; k < 128; ++k) {
    double agreement = 0;
    for (std::size_t i = 0; i < features.size(); ++i) agreement += features[i][k] * expected[i * 128 + k];
    const double sign = agreement < 0 ? -1 : 1;
    for (std::size_t i = 0; i < features.size(); ++i)
      EXPECT_NEAR(features[i][k], sign * expected[i * 128 + k], 1e-6) << i << ", " << k;
  }
}

}  // namespace
}  // namespace vocalframe::diarization::offline
