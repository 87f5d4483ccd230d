#include "speech/diarization/offline/OfflineCentroids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "speech/diarization/offline/OfflineDiarizationError.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::ElementsAre;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TimedEmbedding embedding(std::vector<float> values, std::int64_t window = 0, std::int64_t speaker = 0) {
  TimedEmbedding result;
  result.chunkIndex = window;
  result.speakerIndex = speaker;
  result.embedding256 = std::move(values);
  return result;
}

// With no finite embedding left, every speaker would be assigned by values that are no
// numbers, all to one: the run fails instead.
TEST(OfflineCentroidsTest, FilterKeepsFiniteEmbeddingsAndFailsWhenNoneIs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THAT(filterFiniteEmbeddings({embedding({1}), embedding({nan}), embedding({2})}), ElementsAre(0, 2));
  EXPECT_THAT(filterFiniteEmbeddings({embedding({}), embedding({nan})}), ElementsAre(0));
  EXPECT_TRUE(filterFiniteEmbeddings({}).empty());
  try {
    filterFiniteEmbeddings({embedding({kInf}), embedding({-kInf}), embedding({1, kInf}), embedding({nan})});
    ADD_FAILURE() << "no finite embedding was kept";
  } catch (const OfflineDiarizationException& error) {
    EXPECT_EQ(error.code(), OfflineDiarizationError::processingFailed);
    EXPECT_EQ(std::string(error.what()),
              "Processing failed: Every speaker embedding holds a NaN or an infinity");
  }
}

TEST(OfflineCentroidsTest, CentroidsOfTheActiveClustersWeightedByResponsibility) {
  const Vectors vectors{{1, 0}, {0, 1}, {3, 3}};
  VBxOutput clustering;
  clustering.pi = {0.5, 1e-8, 0.5, 1e-7};
  clustering.gamma = {{1, 0, 0, 0}, {0.5, 0, 0, 0}, {0, 0, 0, 0}};
  // Cluster 0: (1·(1,0) + 0.5·(0,1)) / 1.5; cluster 2: nobody positive, zeros.
  EXPECT_THAT(computeCentroids(vectors, clustering, {}),
              ElementsAre(ElementsAre(1 / 1.5, 0.5 / 1.5), ElementsAre(0, 0)));
  clustering.gamma[0][0] = kNaN;
  EXPECT_THAT(computeCentroids(vectors, clustering, {})[0], ElementsAre(0, 1));
}

TEST(OfflineCentroidsTest, FallbacksWhenClusteringGaveNoWeights) {
  const Vectors vectors{{2, 4}, {1, 1}, {4, 2}};
  const VBxOutput empty;
  EXPECT_THAT(computeCentroids(vectors, empty, {2, 0, 2}), ElementsAre(ElementsAre(1, 1), ElementsAre(3, 3)));
  EXPECT_TRUE(computeCentroids(vectors, empty, {0, 1}).empty());
  EXPECT_TRUE(computeCentroids({}, empty, {}).empty());
  const double mean = 7 * (1.0 / 3);
  EXPECT_THAT(meanCentroid(vectors), ElementsAre(ElementsAre(mean, mean)));
  EXPECT_TRUE(meanCentroid({}).empty());
  VBxOutput adjusted;
  adjusted.wasAdjusted = true;
  adjusted.centroids = {{9, 9}};
  adjusted.pi = {1};
  adjusted.gamma = {{1}, {1}, {1}};
  EXPECT_THAT(computeCentroids(vectors, adjusted, {}), ElementsAre(ElementsAre(9, 9)));
}

TEST(OfflineCentroidsTest, AssignsTheMostCosineSimilarCentroid) {
  struct Case {
    Vectors vectors, centroids;
    std::vector<std::int64_t> assignments;
  };
  const Case cases[] = {
      {{{1, 0.1}, {0.1, 1}, {-1, 0}}, {{5, 0}, {0, 5}}, {0, 1, 1}},
      {{{1, 1}}, {{1, 0}, {0, 1}}, {0}},      // equal similarity: the lower index
      {{{0, 0}}, {{-1, 0}, {0, 1}}, {0}},     // zeros: similarity 0 everywhere
      {{{-1, 0}}, {{1, 0}, {1, 2, 3}}, {1}},  // mismatched length scores 0, above negative
      {{{kNaN, 1}}, {{1, 0}, {0, 1}}, {0}},   // NaN never wins
      {{{1, 2}, {3, 4}}, {}, {0, 0}},         // no centroids
      {{}, {{1, 0}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(assignToCentroids(c.vectors, c.centroids), c.assignments);
}

TEST(OfflineCentroidsTest, SetAsideEmbeddingsLoseTheirCentroid) {
  std::vector<std::int64_t> assignments{0, 0, 1, 0};
  unassignSetAside(assignments, {0, 2});
  EXPECT_THAT(assignments, ElementsAre(0, kUnassigned, 1, kUnassigned));
}

TEST(OfflineCentroidsTest, ClusterTableOfWindowsAndLocalSpeakers) {
  SegmentationOutput segmentation;
  segmentation.numChunks = 4;
  segmentation.numSpeakers = 3;
  const std::vector<TimedEmbedding> embeddings{embedding({}, 0, 0), embedding({}, 1, 2), embedding({}, 3, 1),
                                               embedding({}, 4, 0), embedding({}, 2, 3), embedding({}, 1, 2),
                                               embedding({}, 2, 0), embedding({}, 2, 1)};
  const auto table =
      mapChunkSpeakersToCentroids(segmentation, embeddings, {1, 0, 5, 1, 1, 4, kUnassigned}, 5);
  // The set-aside embedding of window 2's first speaker marks it as such, so that its speech
  // goes to no one else.
  EXPECT_THAT(table, ElementsAre(ElementsAre(1, -2, -2), ElementsAre(-2, -2, 4),
                                 ElementsAre(kSetAside, -2, -2), ElementsAre(-2, -2, -2)));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
