#include "speech/diarization/sortformer/SortformerTimeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/diarization/sortformer/SortformerChunkResult.h"

namespace vocalframe::diarization {
namespace {

using ::testing::ElementsAre;
using Span = std::pair<int, int>;

SortformerPostProcessingConfig rules(int padOn, int padOff, int minOn, int minOff) {
  return SortformerPostProcessingConfig::inFrames(0.5f, 0.5f, padOn, padOff, minOn, minOff, std::nullopt);
}

// Four speakers' predictions with speaker 0 on in the given frames.
std::vector<float> speakerZero(int frames, const std::vector<Span>& on) {
  std::vector<float> predictions(static_cast<std::size_t>(frames) * 4, 0.0f);
  for (const auto& [begin, end] : on) {
    for (int f = begin; f < end && f < frames; ++f) predictions[static_cast<std::size_t>(f) * 4] = 0.9f;
  }
  return predictions;
}

std::vector<Span> spans(const std::vector<SortformerSegment>& segments) {
  std::vector<Span> result;
  for (const auto& segment : segments) result.emplace_back(segment.startFrame, segment.endFrame);
  return result;
}

SortformerChunkResult chunk(const std::vector<float>& confirmed, const std::vector<float>& tentative) {
  return {0, confirmed, static_cast<int>(confirmed.size() / 4), tentative,
          static_cast<int>(tentative.size() / 4)};
}

TEST(SortformerSegment, FramesTimesAndOverlaps) {
  SortformerSegment segment(2, 10, 15, true);
  EXPECT_FLOAT_EQ(segment.startTime(), 0.8f);
  EXPECT_FLOAT_EQ(segment.duration(), 0.4f);
  EXPECT_EQ(segment.speakerLabel(), "Speaker 2");
  EXPECT_TRUE(segment.overlaps(SortformerSegment(2, 15, 20, false)));
  EXPECT_FALSE(segment.overlaps(SortformerSegment(2, 16, 20, false)));
  segment.merge(SortformerSegment(2, 8, 12, false));
  EXPECT_EQ(segment.startFrame, 8);
  EXPECT_EQ(segment.endFrame, 15);
  const auto fromSeconds = SortformerSegment::fromSeconds(1, 0.12f, 0.2f, false);
  EXPECT_EQ(fromSeconds.startFrame, 2);
  EXPECT_EQ(fromSeconds.endFrame, 3);
  EXPECT_NE(SortformerSegment(0, 0, 1, true).id, SortformerSegment(0, 0, 1, true).id);
}

TEST(SortformerTimeline, SegmentRulesOnWholeRecordings) {
  struct Case {
    SortformerPostProcessingConfig config;
    std::vector<float> predictions;
    std::vector<Span> expected;
  };
  std::vector<float> simple(16, 0.0f);
  simple[4] = 0.6f;
  simple[8] = 0.7f;
  simple[0] = 0.4f;
  simple[12] = 0.3f;
  const Case cases[] = {
      {rules(0, 0, 0, 0), simple, {{1, 3}}},
      {rules(0, 0, 2, 0), speakerZero(10, {{3, 5}}), {}},        // exactly minOn long: dropped
      {rules(0, 0, 2, 0), speakerZero(10, {{3, 6}}), {{3, 6}}},  // one frame more
      {rules(0, 0, 0, 3), speakerZero(40, {{10, 20}, {23, 30}}), {{10, 30}}},
      {rules(0, 0, 0, 3), speakerZero(40, {{10, 20}, {24, 30}}), {{10, 20}, {24, 30}}},
      {rules(2, 0, 0, 0), speakerZero(10, {{1, 4}}), {{0, 4}}},    // not before frame 0
      {rules(0, 0, 0, 3), speakerZero(10, {{2, 4}}), {{0, 4}}},    // joins the empty start
      {rules(0, 0, 2, 0), speakerZero(10, {{8, 10}}), {{8, 10}}},  // closing segment of exactly minOn stays
      {rules(0, 0, 2, 0), speakerZero(10, {{9, 10}}), {}},         // one frame long: removed
  };
  for (const auto& c : cases) {
    const SortformerTimeline timeline(c.predictions, c.config, true);
    EXPECT_EQ(spans(timeline.segments[0]), c.expected);
    EXPECT_EQ(timeline.numFrames, static_cast<int>(c.predictions.size() / 4));
  }
}

TEST(SortformerTimeline, TentativeSegmentsLiveUntilTheNextChunk) {
  SortformerTimeline timeline;
  timeline.addChunk(chunk(speakerZero(6, {{2, 6}}), speakerZero(7, {{0, 7}})));
  EXPECT_TRUE(timeline.segments[0].empty());
  EXPECT_THAT(spans(timeline.tentativeSegments[0]), ElementsAre(Span{2, 13}));
  EXPECT_EQ(timeline.numTentativeFrames(), 7);
  EXPECT_FLOAT_EQ(timeline.totalDuration(), 13 * 0.08f);
  timeline.addChunk(chunk(speakerZero(6, {{0, 3}}), speakerZero(7, {})));
  EXPECT_THAT(spans(timeline.segments[0]), ElementsAre(Span{2, 9}));
  EXPECT_TRUE(timeline.tentativeSegments[0].empty());
  EXPECT_FLOAT_EQ(timeline.probability(0, 8), 0.9f);
  EXPECT_EQ(timeline.probability(0, 12), 0);  // beyond the confirmed frames
  EXPECT_EQ(timeline.probability(4, 1), 0);
  EXPECT_FLOAT_EQ(timeline.tentativeProbability(0, 0), 0);
}

TEST(SortformerTimeline, PadsDecideWhatIsFinalInAConfirmedPass) {
  SortformerTimeline timeline(rules(1, 1, 0, 0));
  // 20 frames from 0: ends at 18 (pad included) stay pending, ends at 17 are final.
  timeline.updateSegments(speakerZero(20, {{5, 16}}), 20, true, false);
  ASSERT_EQ(timeline.segments[0].size(), 1u);
  EXPECT_TRUE(timeline.segments[0][0].isFinalized);
  EXPECT_EQ(timeline.segments[0][0].endFrame, 17);
  SortformerTimeline later(rules(1, 1, 0, 0));
  later.updateSegments(speakerZero(20, {{5, 17}}), 20, true, false);
  EXPECT_TRUE(later.segments[0].empty());
  EXPECT_THAT(spans(later.tentativeSegments[0]), ElementsAre(Span{4, 18}));
}

// A segment confirmed near the end of a chunk used to be shown only until the
// next chunk, and a join then removed an older final segment.
TEST(SortformerTimeline, SegmentsEndingNearAChunkEndSurviveTheNextChunk) {
  SortformerTimeline timeline(rules(1, 1, 0, 2));
  timeline.addChunk(chunk(speakerZero(6, {{0, 2}}), {}));  // [0, 3) ends after the horizon (2)
  timeline.addChunk(chunk(speakerZero(6, {{4, 5}}), {}));  // frame 10: [9, 12), too far to join [0, 3)
  timeline.addChunk(chunk(speakerZero(6, {{0, 6}}), {}));  // frames 12 to 17 join [9, 12)
  timeline.addChunk(chunk(speakerZero(6, {}), {}));        // off at 18: [9, 19)
  timeline.addChunk(chunk(speakerZero(12, {}), {}));
  EXPECT_THAT(spans(timeline.segments[0]), ElementsAre(Span{0, 3}, Span{9, 19}));
  for (const auto& segment : timeline.segments[0]) EXPECT_TRUE(segment.isFinalized);
  EXPECT_TRUE(timeline.tentativeSegments[0].empty());

  // With the default rules nothing is ever pending.
  SortformerTimeline plain;
  plain.addChunk(chunk(speakerZero(6, {{3, 6}}), {}));
  plain.addChunk(chunk(speakerZero(6, {{0, 1}}), {}));
  EXPECT_THAT(spans(plain.segments[0]), ElementsAre(Span{3, 7}));
}

// Without right context a chunk has no tentative frames; the segment of a
// speaker still talking at the end used to be lost at finalize().
TEST(SortformerTimeline, FinalizeClosesTheOpenSegmentOfChunksWithoutTentativeFrames) {
  struct Case {
    SortformerPostProcessingConfig config;
    std::vector<float> lastChunk;
    std::vector<Span> expected;
  };
  const Case cases[] = {
      {rules(0, 0, 0, 0), speakerZero(6, {{0, 6}}), {{4, 12}}},
      {rules(0, 2, 0, 0), speakerZero(6, {{0, 6}}), {{4, 14}}},  // the offset pad past the end
      {rules(0, 0, 0, 0), speakerZero(6, {{0, 2}, {4, 6}}), {{4, 8}, {10, 12}}},
      {rules(0, 0, 0, 3), speakerZero(6, {{0, 2}, {4, 6}}), {{4, 12}}},  // a join still open at the end
  };
  for (const auto& c : cases) {
    SortformerTimeline timeline(c.config);
    timeline.addChunk(chunk(speakerZero(6, {{4, 6}}), {}));
    timeline.addChunk(chunk(c.lastChunk, {}));
    timeline.finalize();
    EXPECT_EQ(spans(timeline.segments[0]), c.expected);
    EXPECT_EQ(timeline.numFrames, 12);
  }
}

TEST(SortformerTimeline, TrimmingKeepsTheNewestFramesAndLookupsStayInside) {
  SortformerTimeline timeline(SortformerPostProcessingConfig::inFrames(0.5f, 0.5f, 0, 0, 0, 0, 5));
  auto predictions = speakerZero(12, {{8, 9}});
  timeline.addChunk(chunk(predictions, {}));
  EXPECT_EQ(timeline.framePredictions.size(), 20u);
  EXPECT_EQ(timeline.numFrames, 12);
  EXPECT_FLOAT_EQ(timeline.probability(0, 8), 0.9f);
  EXPECT_EQ(timeline.probability(0, 6), 0);  // trimmed away
  EXPECT_EQ(timeline.probability(0, 0), 0);
  timeline.reset();
  EXPECT_EQ(timeline.numFrames, 0);
  EXPECT_TRUE(timeline.segments[0].empty());
}

}  // namespace
}  // namespace vocalframe::diarization
