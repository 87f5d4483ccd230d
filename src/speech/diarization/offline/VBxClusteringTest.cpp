#include "speech/diarization/offline/VBxClustering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "speech/asr/ASRError.h"
#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using Vectors = std::vector<std::vector<double>>;

constexpr std::size_t kDimension = 16;
constexpr double kSeparation = 12.0;

// Deterministic scatter in [−1.7, 1.7], about unit variance.
double scatter(std::size_t i, std::size_t j) {
  const double x =
      std::sin(12.9898 * static_cast<double>(i + 1) + 78.233 * static_cast<double>(j + 1)) * 43758.5453;
  return (x - std::floor(x) - 0.5) * 3.4;
}

// `perGroup` points around kSeparation × unit vector g for every group g.
Vectors groups(std::size_t count, std::size_t perGroup) {
  Vectors points;
  for (std::size_t g = 0; g < count; ++g) {
    for (std::size_t p = 0; p < perGroup; ++p) {
      std::vector<double> point(kDimension);
      for (std::size_t j = 0; j < kDimension; ++j)
        point[j] = (j == g ? kSeparation : 0.0) + scatter(points.size(), j);
      points.push_back(point);
    }
  }
  return points;
}

std::vector<std::int64_t> groupLabels(std::size_t count, std::size_t perGroup) {
  std::vector<std::int64_t> labels;
  for (std::size_t g = 0; g < count; ++g) labels.insert(labels.end(), perGroup, static_cast<std::int64_t>(g));
  return labels;
}

class VBxClusteringTest : public ::testing::Test {
 protected:
  testing::CapturedPackageLog sink;
  VBxClustering vbx{OfflineDiarizerConfig{}, std::vector<double>(kDimension, 10.0)};
};

TEST_F(VBxClusteringTest, EmptyInputGivesTheEmptyOutput) {
  const VBxOutput none = vbx.cluster({}, {});
  EXPECT_TRUE(none.gamma.empty() && none.pi.empty() && none.hardClusters.empty() && none.elbos.empty());
  EXPECT_EQ(none.numClusters, 0);
  EXPECT_TRUE(sink.records().empty());

  ::testing::internal::CaptureStderr();
  const VBxOutput emptyVectors = vbx.cluster({{}, {}}, {0, 1});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(emptyVectors.numClusters, 0);
  EXPECT_THAT(sink.messages(), ElementsAre("VBx received empty feature vectors"));
}

TEST_F(VBxClusteringTest, OneWarmStartLabelOrNoneGivesOneCluster) {
  const Vectors points = groups(2, 3);
  for (const std::vector<std::int64_t>& labels :
       {std::vector<std::int64_t>(6, 4), std::vector<std::int64_t>{}}) {
    const VBxOutput output = vbx.cluster(points, labels);
    EXPECT_EQ(output.numClusters, 1);
    EXPECT_THAT(output.pi, ElementsAre(1.0));
    for (const auto& row : output.gamma) EXPECT_THAT(row, ElementsAre(1.0));
    EXPECT_THAT(output.hardClusters, ElementsAre(std::vector<std::int64_t>(6, 0)));
    EXPECT_FALSE(output.wasAdjusted);
  }
}

TEST_F(VBxClusteringTest, LabelsAreCountedNotTakenAsIndices) {
  const Vectors points = groups(2, 2);
  const VBxOutput output = vbx.cluster(points, {0, 0, 5, 5});
  EXPECT_EQ(output.numClusters, 2);
  EXPECT_THAT(output.hardClusters, ElementsAre(ElementsAre(0, 0, 1, 1)));
  EXPECT_THAT(sink.messagesOf(tavrin::foundation::UnifiedLogType::debug).front(),
              "VBx warm start clusters: 2 histogram: [0: 2, 5: 2]");
}

TEST_F(VBxClusteringTest, IdenticalFeaturesEndAlikeWhateverTheirWarmStart) {
  Vectors points = groups(2, 3);
  points.push_back(points[0]);
  const VBxOutput output = vbx.cluster(points, {0, 0, 0, 1, 1, 1, 1});
  EXPECT_EQ(output.gamma[0], output.gamma[6]);
  EXPECT_EQ(output.hardClusters[0][0], output.hardClusters[0][6]);
}

TEST_F(VBxClusteringTest, FewerLabelsThanFeaturesStartTheRestUniform) {
  const Vectors points = groups(2, 3);
  const VBxOutput output = vbx.cluster(points, {0, 0, 0, 1});
  EXPECT_EQ(output.numClusters, 2);
  EXPECT_THAT(output.hardClusters, ElementsAre(ElementsAre(0, 0, 0, 1, 1, 1)));
}

TEST_F(VBxClusteringTest, StopsOnASmallElboChangeOrAfterTheIterationCap) {
  const Vectors points = groups(2, 3);
  std::vector<double> flat;
  for (const auto& point : points) flat.insert(flat.end(), point.begin(), point.end());
  std::vector<double> gamma0(12, 0.0);
  for (std::size_t t = 0; t < 6; ++t) gamma0[2 * t + (t < 3 ? 0 : 1)] = 1;
  const std::vector<double> psi(kDimension, 10.0);
  const VBxIteration loose =
      VBxClustering::iterate(flat, 6, kDimension, psi, gamma0, 2, {20, 1e9, 0.07, 0.8, 7.0});
  EXPECT_EQ(loose.elbos.size(), 2u);
  const VBxIteration exhaustive =
      VBxClustering::iterate(flat, 6, kDimension, psi, gamma0, 2, {5, 0, 0.07, 0.8, 7.0});
  EXPECT_EQ(exhaustive.elbos.size(), 5u);
}

TEST_F(VBxClusteringTest, SizesBeyondTheMatrixRoutinesAreRefused) {
  try {
    VBxClustering::iterate({}, std::size_t{1} << 31, 1, {1.0}, {}, 1, {});
    FAIL() << "no error";
  } catch (const asr::ASRException& error) {
    EXPECT_EQ(error.code(), asr::ASRError::processingFailed);
    EXPECT_STREQ(error.what(), "ASR processing failed: VBx frame count exceeds supported range");
  }
}

TEST_F(VBxClusteringTest, PsiOfAnotherLengthFallsBackToOnes) {
  const VBxClustering shortPsi(OfflineDiarizerConfig{}, {1.0, 2.0});
  ::testing::internal::CaptureStderr();
  const VBxOutput output = shortPsi.cluster(groups(2, 2), {0, 0, 1, 1});
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(sink.messagesOf(tavrin::foundation::UnifiedLogType::error),
              ElementsAre("PLDA psi dimension (2) mismatches rho dimension (16); falling back to identity"));
  EXPECT_EQ(output.numClusters, 2);
}

TEST_F(VBxClusteringTest, SpeakerCountOutsideTheBoundsIsReclusteredWithKMeans) {
  const Vectors points = groups(5, 2);
  const std::vector<std::int64_t> labels = groupLabels(5, 2);
  struct Case {
    std::int64_t min, max;
    bool adjusted;
    std::int64_t clusters;
  };
  const Case cases[] = {{2, 3, true, 3}, {6, 8, true, 6}, {2, 6, false, 5}};
  for (const Case& c : cases) {
    sink.clear();
    const VBxOutput output =
        vbx.clusterWithinBounds(points, points, labels, SpeakerCountConstraints{{}, c.min, c.max});
    EXPECT_EQ(output.wasAdjusted, c.adjusted) << c.min;
    EXPECT_EQ(output.numClusters, c.clusters) << c.min;
    EXPECT_EQ(output.elbos.empty(), false);
    if (!c.adjusted) continue;
    EXPECT_EQ(output.originalClusterCount, 5);
    EXPECT_EQ(output.centroids.size(), static_cast<std::size_t>(c.clusters));
    EXPECT_THAT(sink.messages(), ::testing::Contains("Speaker count 5 outside bounds [" +
                                                     std::to_string(c.min) + ", " + std::to_string(c.max) +
                                                     "]; re-clustering to " + std::to_string(c.clusters)));
  }
}

// A warm-start cluster of one point inside another speaker's group: VBx empties
// it, so only two speakers remain although three clusters started.
TEST_F(VBxClusteringTest, ARequestedCountIsHonouredWhenVBxEmptiesACluster) {
  const Vectors points = groups(2, 10);
  std::vector<std::int64_t> labels = groupLabels(2, 10);
  labels[3] = 2;
  const VBxOutput unbounded = vbx.cluster(points, labels);
  ASSERT_EQ(unbounded.numClusters, 3);
  ASSERT_EQ(VBxClustering::keptClusterCount(unbounded.pi), 2) << "the scenario needs an emptied cluster";

  const VBxOutput output = vbx.clusterWithinBounds(points, points, labels, SpeakerCountConstraints{3, 3, 3});
  EXPECT_TRUE(output.wasAdjusted);
  EXPECT_EQ(output.originalClusterCount, 2);
  EXPECT_EQ(output.numClusters, 3);
  EXPECT_EQ(output.centroids.size(), 3u);
  EXPECT_THAT(output.hardClusters[0], Each(::testing::AllOf(::testing::Ge(0), ::testing::Lt(3))));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
