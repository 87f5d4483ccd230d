#include "speech/diarization/offline/AHCClustering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "speech/diarization/offline/CentroidLinkage.h"
#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<double> linkageOf(const std::vector<double>& data, std::size_t n, std::size_t d) {
  std::vector<double> output(4 * (n - 1), -1.0);
  EXPECT_EQ(centroidLinkage(data.data(), n, d, output.data(), output.size()), LinkageStatus::ok);
  return output;
}

TEST(CentroidLinkageTest, MergesTheClosestPairThenTheirCentroid) {
  EXPECT_THAT(linkageOf({0, 1, 3}, 3, 1), ElementsAre(0, 1, 1, 2, 2, 3, 2.5, 3));
}

TEST(CentroidLinkageTest, RowsKeepMergeOrderThroughAnInversion) {
  // Two points 2 apart merge first; their centroid lies √3 − 0 ≈ 1.73 from the third.
  const double h = std::sqrt(3.0);
  const auto rows = linkageOf({-1, 0, 1, 0, 0, h + 0.1}, 3, 2);
  EXPECT_THAT(std::vector<double>(rows.begin(), rows.begin() + 4), ElementsAre(0, 1, 2, 2));
  EXPECT_EQ(rows[4], 2);
  EXPECT_EQ(rows[5], 3);
  EXPECT_NEAR(rows[6], h + 0.1, 1e-12);
  EXPECT_LT(rows[6], rows[2]) << "an inversion";
}

TEST(CentroidLinkageTest, EqualDistancesMergeTheLowestNodesFirst) {
  // Four points one apart on a line: every neighbour pair ties.
  EXPECT_THAT(linkageOf({0, 1, 2, 3}, 4, 1), ElementsAre(0, 1, 1, 2, 2, 3, 1, 2, 4, 5, 2, 4));
  // Identical points: every distance is 0.
  EXPECT_THAT(linkageOf({5, 5, 5}, 3, 1), ElementsAre(0, 1, 0, 2, 2, 3, 0, 3));
}

TEST(CentroidLinkageTest, StatusTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> data{0, 1, 3, nan};
  std::vector<double> output(16, 7.0);
  struct Case {
    const double* data;
    std::size_t n, dimension;
    double* output;
    std::size_t capacity;
    LinkageStatus status;
  };
  const std::size_t huge = std::size_t{1} << 31;
  const Case cases[] = {
      {nullptr, 3, 1, output.data(), 8, LinkageStatus::nullBuffer},
      {data.data(), 3, 1, nullptr, 8, LinkageStatus::nullBuffer},
      {data.data(), 0, 0, output.data(), 0, LinkageStatus::ok},
      {data.data(), 3, 0, output.data(), 8, LinkageStatus::nullBuffer},
      {data.data(), huge, 1, output.data(), 8, LinkageStatus::sizeOutOfRange},
      {data.data(), 3, huge, output.data(), 8, LinkageStatus::sizeOutOfRange},
      {data.data(), 3, 1, output.data(), 7, LinkageStatus::outputTooSmall},
      {data.data(), 1, 1, output.data(), 0, LinkageStatus::ok},
      {data.data(), 4, 1, output.data(), 12, LinkageStatus::notANumber},
  };
  for (const Case& c : cases) {
    std::fill(output.begin(), output.end(), 7.0);
    EXPECT_EQ(centroidLinkage(c.data, c.n, c.dimension, c.output, c.capacity), c.status)
        << c.n << " " << c.capacity;
    if (c.status == LinkageStatus::ok) {
      EXPECT_THAT(output, ::testing::Each(7.0)) << "nothing written";
    }
  }
}

TEST(CutLinkageTest, ANodeWithinTheCutTakesItsWholeSubtreeDespiteAnInversion) {
  // Node 3 merged 0 and 1 at 2.0; node 4 merged 3 and 2 at 1.0 (an inversion).
  const std::vector<double> linkage{0, 1, 2.0, 2, 2, 3, 1.0, 3};
  EXPECT_THAT(cutLinkage(linkage, 3, 1.5), ElementsAre(0, 0, 0));
  EXPECT_THAT(cutLinkage(linkage, 3, 0.5), ElementsAre(0, 1, 2));
}

class AHCClusteringTest : public ::testing::Test {
 protected:
  testing::CapturedPackageLog sink;
  AHCClustering clustering;
};

TEST_F(AHCClusteringTest, SmallAndDegenerateInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::vector<double>> embeddings;
    double threshold;
    std::vector<std::int64_t> labels;
  };
  const Case cases[] = {
      {{}, 0.6, {}},
      {{{1, 0}}, 0.6, {0}},
      {{{}, {1}, {2}}, 0.6, {0, 0, 0}},
      {{{1, 2}, {1, 2}}, 1.0, {0, 0}},
      {{{3, 4}, {3, 4}}, 1.2, {0, 0}},
      {{{1, 0}, {0, 1}, {-1, 0}}, -1.0, {0, 0, 0}},
      {{{1, 0}, {0, 1}, {-1, 0}}, nan, {0, 0, 0}},
      {{{1, 0}, {0, 1}, {-1, 0}}, 0.6, {0, 1, 2}},
      // A zero vector lies 1 from every unit vector: inside a cut of √2 (threshold 0).
      {{{0, 0}, {1, 0}, {0, 1}}, 0.0, {0, 0, 0}},
      {{{5, 1}, {0, 3}, {4, 1}, {0, 2}}, 0.9, {0, 1, 0, 1}},
  };
  for (const Case& c : cases)
    EXPECT_THAT(clustering.cluster(c.embeddings, c.threshold), ElementsAreArray(c.labels));
}

TEST_F(AHCClusteringTest, CosineThresholdToDistance) {
  struct Case {
    double threshold, distance;
    bool clampLogged;
  };
  const Case cases[] = {
      {0.6, 0.894427190999916, false},
      {1.0, 0.0, false},
      {1.2, 0.0, true},
      {-1.0, 2.0, false},
      {-3.0, 2.0, true},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    sink.clear();
    EXPECT_DOUBLE_EQ(clustering.cosineThresholdToDistance(c.threshold), c.distance) << c.threshold;
    if (c.clampLogged) {
      ASSERT_EQ(sink.records().size(), 1u);
      EXPECT_EQ(sink.records()[0].category, "OfflineAHC");
      EXPECT_THAT(sink.messages()[0], ::testing::EndsWith(" outside cosine range; clamping to [-1, 1]"));
    } else {
      EXPECT_TRUE(sink.records().empty()) << c.threshold;
    }
  }
  sink.clear();
  clustering.cosineThresholdToDistance(1.2);
  EXPECT_EQ(sink.messages()[0], "Clustering threshold 1.2 outside cosine range; clamping to [-1, 1]");
}

TEST_F(AHCClusteringTest, FailedLinkageLeavesEveryEmbeddingItsOwnCluster) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(clustering.cluster({{1, 0}, {nan, 1}, {1, 0}}, 0.6), ElementsAre(0, 1, 2));
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(sink.messages(), ElementsAre("fastcluster failed with status 5"));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
