#include "speech/diarization/offline/KMeansClustering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::ElementsAre;

TEST(KMeansRandomTest, DrawsFromTheCongruentialSequenceWithoutModuloBias) {
  KMeansRandom random(42);
  EXPECT_EQ(random.next(), 10481999410520546993ULL);
  EXPECT_EQ(random.next(), 4159066171780167020ULL);
  EXPECT_EQ(random.below(1), 0u);
}

TEST(KMeansClusteringTest, DegenerateInputs) {
  const std::vector<std::vector<double>> points{{3, 4}, {0, 2}, {1, 0}};
  EXPECT_TRUE(KMeansClustering::cluster({}, 2, 100, 1).labels.empty());
  EXPECT_THAT(KMeansClustering::cluster({{}, {}}, 2, 100, 1).labels, ElementsAre(0, 0));
  EXPECT_THAT(KMeansClustering::cluster(points, 0, 100, 1).labels, ElementsAre(0, 0, 0));
  // As many clusters as points: every point its own, not normalised.
  const KMeansResult own = KMeansClustering::cluster(points, 3, 100, 1);
  EXPECT_THAT(own.labels, ElementsAre(0, 1, 2));
  EXPECT_EQ(own.centroids, points);
}

TEST(KMeansClusteringTest, SameSeedSameResultAndSeparatedGroupsFound) {
  const std::vector<std::vector<double>> points{{1, 0.1}, {2, 0.1}, {0.1, 1}, {0.1, 3}, {-1, 0}, {-2, 0.1}};
  const KMeansResult first = KMeansClustering::cluster(points, 3, 100, 7);
  const KMeansResult second = KMeansClustering::cluster(points, 3, 100, 7);
  EXPECT_EQ(first.labels, second.labels);
  EXPECT_EQ(first.centroids, second.centroids);
  EXPECT_EQ(first.labels[0], first.labels[1]);
  EXPECT_EQ(first.labels[2], first.labels[3]);
  EXPECT_EQ(first.labels[4], first.labels[5]);
  EXPECT_NE(first.labels[0], first.labels[2]);
  EXPECT_NE(first.labels[0], first.labels[4]);
  ASSERT_EQ(first.centroids.size(), 3u);
}

TEST(KMeansClusteringTest, StopsAtOnceWhenTheFirstAssignmentIsAllZeros) {
  // Every point is one direction: each lands on centroid 0, which equals the
  // starting labels, so the initial (normalised) centroids come back.
  const KMeansResult result = KMeansClustering::cluster({{2, 0}, {3, 0}, {5, 0}}, 2, 100, 3);
  EXPECT_THAT(result.labels, ElementsAre(0, 0, 0));
  EXPECT_THAT(result.centroids, ElementsAre(ElementsAre(1, 0), ElementsAre(1, 0)));
}

TEST(KMeansClusteringTest, ZeroNormEmbeddingIsUsedUnnormalised) {
  const KMeansResult result = KMeansClustering::cluster({{0, 0}, {0, 0}, {0, 4}}, 2, 100, 5);
  EXPECT_EQ(result.labels[0], result.labels[1]);
  EXPECT_NE(result.labels[0], result.labels[2]);
  EXPECT_THAT(result.centroids[result.labels[0]], ElementsAre(0, 0));
  EXPECT_THAT(result.centroids[result.labels[2]], ElementsAre(0, 1));
}

class SpeakerCountConstraintsTest : public ::testing::Test {
 protected:
  testing::CapturedPackageLog sink;
};

TEST_F(SpeakerCountConstraintsTest, ResolvesCountsIntoBounds) {
  using Count = std::optional<std::int64_t>;
  struct Case {
    std::int64_t embeddings;
    Count num, min, max;
    Count expectedNum;
    std::int64_t expectedMin, expectedMax;
    const char* debugLine;
  };
  const Case cases[] = {
      {10, 3, {}, {}, 3, 3, 3, "Resolved constraints: numSpeakers=3, min=3, max=3"},
      {2, 3, {}, {}, 2, 2, 2, "Resolved constraints: numSpeakers=2, min=2, max=2"},
      {10, {}, 4, 2, 2, 2, 2, "Resolved constraints: numSpeakers=2, min=2, max=2"},
      {3, {}, {}, 5, {}, 1, 3, "Resolved constraints: numSpeakers=nil, min=1, max=3"},
      {10, 0, {}, {}, 1, 1, 1, "Resolved constraints: numSpeakers=1, min=1, max=1"},
      {0, {}, 2, {}, 1, 1, 1, "Resolved constraints: numSpeakers=1, min=1, max=1"},
  };
  for (const Case& c : cases) {
    sink.clear();
    ::testing::internal::CaptureStderr();
    const auto resolved = SpeakerCountConstraints::resolve(c.embeddings, c.num, c.min, c.max);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(resolved.numSpeakers, c.expectedNum) << c.debugLine;
    EXPECT_EQ(resolved.minSpeakers, c.expectedMin) << c.debugLine;
    EXPECT_EQ(resolved.maxSpeakers, c.expectedMax) << c.debugLine;
    EXPECT_EQ(sink.messages().back(), c.debugLine);
  }
}

TEST_F(SpeakerCountConstraintsTest, WarnsWhenTheLowerBoundExceedsTheUpper) {
  ::testing::internal::CaptureStderr();
  SpeakerCountConstraints::resolve(10, {}, 4, 2);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink.messages().front(), "minSpeakers (4) > maxSpeakers (2); clamping minSpeakers to 2");
  EXPECT_EQ(sink.records().front().category, "SpeakerCountConstraints");
}

}  // namespace
}  // namespace vocalframe::diarization::offline
