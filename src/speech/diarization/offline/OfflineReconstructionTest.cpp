#include "speech/diarization/offline/OfflineReconstruction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/testing/CapturedPackageLog.h"

namespace vocalframe::diarization::offline {
namespace {

using ::testing::ElementsAre;

constexpr double kFrame = 0.1;
constexpr std::int64_t kFrames = 10;  // one-second windows

struct Window {
  double offset;
  std::vector<std::vector<float>> weights;  // frame, local speaker
};

// Windows of ten 0.1 s frames and three local speakers.
SegmentationOutput segmentationOf(const std::vector<Window>& windows) {
  SegmentationOutput output;
  output.numChunks = static_cast<std::int64_t>(windows.size());
  output.numFrames = kFrames;
  output.numSpeakers = 3;
  output.frameDuration = kFrame;
  for (const Window& window : windows) {
    output.chunkOffsets.push_back(window.offset);
    output.speakerWeights.push_back(window.weights);
  }
  return output;
}

// Every frame of a window with the same local weights.
Window steady(double offset, std::vector<float> weights) {
  return {offset, std::vector<std::vector<float>>(kFrames, std::move(weights))};
}

struct ReconstructedTurn {
  std::string speaker;
  float start, end, quality;
};

void PrintTo(const ReconstructedTurn& turn, std::ostream* out) {
  *out << turn.speaker << " " << turn.start << "-" << turn.end << " s (score " << turn.quality << ")";
}

std::vector<ReconstructedTurn> turnsOf(const std::vector<TimedSpeakerSegment>& segments) {
  std::vector<ReconstructedTurn> turns;
  for (const auto& segment : segments)
    turns.push_back(
        {segment.speakerId, segment.startTimeSeconds, segment.endTimeSeconds, segment.qualityScore});
  return turns;
}

MATCHER_P4(IsTurn, speaker, start, end, quality, "") {
  return arg.speaker == speaker && std::abs(arg.start - start) < 1e-5 && std::abs(arg.end - end) < 1e-5 &&
         std::abs(arg.quality - quality) < 1e-5;
}

// Raw turns: no minimum duration and overlaps kept.
OfflineDiarizerConfig rawTurns() {
  OfflineDiarizerConfig config;
  config.windowDuration() = 1.0;
  config.minSegmentDuration() = 0;
  config.embeddingExcludeOverlap() = false;
  return config;
}

const std::vector<std::vector<double>> kThreeCentroids{{1, 0}, {0, 1}, {1, 1}};

TEST(OfflineReconstructionTest, TurnsFollowTheClusterOfEachLocalSpeaker) {
  testing::CapturedPackageLog log;
  const OfflineReconstruction reconstruction(OfflineDiarizerConfig{});
  const auto segments = reconstruction.reconstruct(
      segmentationOf({steady(0, {1, 0, 0}), steady(1, {0, 0.8f, 0}), steady(2, {0, 0, 0.9f})}),
      {{0, -2, -2}, {-2, 2, -2}, {-2, -2, 0}}, kThreeCentroids);
  EXPECT_THAT(turnsOf(segments),
              ElementsAre(IsTurn("S1", 0, 1, 1), IsTurn("S3", 1, 2, 0.8f), IsTurn("S1", 2, 3, 0.9f)));
  EXPECT_THAT(segments[1].embedding, ElementsAre(1, 1));
  EXPECT_THAT(log.messages(), ElementsAre("Speaker-count histogram 1:30"));
  const auto means = OfflineReconstruction::speakerEmbeddings(segments);
  EXPECT_THAT(means.at("S1"), ElementsAre(1, 0));
  EXPECT_EQ(means.size(), 2u);
}

TEST(OfflineReconstructionTest, SpeakerCountPerFrameAndTheClustersThatFillIt) {
  struct Case {
    const char* name;
    std::vector<float> weights;
    std::vector<std::int64_t> assignment;
    std::vector<std::string> speakers;  // in cluster order
    std::vector<float> qualities;
  };
  const Case cases[] = {
      {"activity 0.5 rounds to 0", {0.5f, 0, 0}, {0, 1, 2}, {}, {}},
      {"activity 1.5 rounds to 2", {1, 0.5f, 0}, {0, 1, 2}, {"S1", "S2"}, {1, 0.5f}},
      {"activity 2.5 rounds to 2", {1, 0.5f, 1}, {0, 1, 2}, {"S1", "S3"}, {1, 1}},
      {"an unassigned speaker's weight counts, but no idle cluster fills the slot",
       {0.6f, 1, 0},
       {0, -2, -2},
       {"S1"},
       {0.6f}},
      {"local speakers of one cluster give their largest weight",
       {0.4f, 0.7f, 0},
       {1, 1, -2},
       {"S2"},
       {0.7f}},
  };
  for (const Case& c : cases) {
    const auto segments =
        OfflineReconstruction(rawTurns())
            .reconstruct(segmentationOf({steady(0, c.weights)}), {c.assignment}, kThreeCentroids);
    std::vector<std::string> speakers;
    std::vector<float> qualities;
    auto sorted = segments;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.speakerId < b.speakerId; });
    for (const auto& segment : sorted) {
      speakers.push_back(segment.speakerId);
      qualities.push_back(segment.qualityScore);
      EXPECT_FLOAT_EQ(segment.endTimeSeconds, 1.0f) << c.name;
    }
    EXPECT_EQ(speakers, c.speakers) << c.name;
    EXPECT_THAT(qualities, ::testing::Pointwise(::testing::FloatEq(), c.qualities)) << c.name;
  }
}

TEST(OfflineReconstructionTest, OverlappingWindowsAverageOnlyWhereTheClusterWasActive) {
  // Windows start every 0.2 s; only the last one (0.8 to 1.8 s) gives the
  // cluster a weight, 0.5, while another local speaker without a cluster keeps
  // every frame's activity at 1. Frames 0.8 to 1.0 s lie in five windows, but
  // their average is 0.5, not 0.5 / 5. The frames before 0.8 s count one
  // speaker too, but no cluster was active there, so none takes them.
  std::vector<Window> windows;
  for (int i = 0; i < 4; ++i) windows.push_back(steady(0.2 * i, {0, 1, 0}));
  windows.push_back(steady(0.8, {0.5f, 0.5f, 0}));
  const auto segments =
      OfflineReconstruction(rawTurns())
          .reconstruct(segmentationOf(windows), {{}, {}, {}, {}, {0, -2, -2}}, kThreeCentroids);
  EXPECT_THAT(turnsOf(segments), ElementsAre(IsTurn("S1", 0.8f, 1.8f, 0.5f)));
}

TEST(OfflineReconstructionTest, AnIdleClusterNeverTakesAnActiveSpeakersTime) {
  // S2 speaks from 0 to 5 s; every frame counts two speakers while one cluster is active.
  std::vector<Window> oneClusterTwice, setAside;
  for (int i = 0; i < 5; ++i) {
    oneClusterTwice.push_back(steady(i, {1, 1, 0}));
    setAside.push_back(steady(i, {1, 0, 0}));
  }
  // A second local speaker whose embedding was set aside talks until 1.2 s.
  setAside[0] = steady(0, {1, 1, 0});
  setAside[1].weights[0] = setAside[1].weights[1] = {1, 1, 0};
  struct Case {
    const char* name;
    std::vector<Window> windows;
    std::vector<std::int64_t> assignment;  // every window's
  };
  const Case cases[] = {
      {"two local speakers of one window in one cluster", oneClusterTwice, {1, 1, -2}},
      {"a local speaker whose embedding was set aside", setAside, {1, -2, -2}},
  };
  for (const Case& c : cases) {
    OfflineDiarizerConfig config;
    config.windowDuration() = 1.0;
    const auto segments = OfflineReconstruction(config).reconstruct(
        segmentationOf(c.windows), std::vector(c.windows.size(), c.assignment), kThreeCentroids);
    EXPECT_THAT(turnsOf(segments), ElementsAre(IsTurn("S2", 0, 5, 1))) << c.name;
  }
}

TEST(OfflineReconstructionTest, AFrameNoWindowReachesEndsEveryTurn) {
  const auto segments = OfflineReconstruction(rawTurns())
                            .reconstruct(segmentationOf({steady(0, {1, 0, 0}), steady(2, {1, 0, 0})}),
                                         {{0, -2, -2}, {0, -2, -2}}, kThreeCentroids);
  EXPECT_THAT(turnsOf(segments), ElementsAre(IsTurn("S1", 0, 1, 1), IsTurn("S1", 2, 3, 1)));
}

TEST(OfflineReconstructionTest, DegenerateSegmentationsGiveNoTurns) {
  SegmentationOutput noFrames = segmentationOf({steady(0, {1, 0, 0})});
  noFrames.frameDuration = 0;
  EXPECT_TRUE(OfflineReconstruction(rawTurns()).reconstruct(noFrames, {{0, 1, 2}}, kThreeCentroids).empty());
  EXPECT_TRUE(OfflineReconstruction(rawTurns()).reconstruct(segmentationOf({}), {}, kThreeCentroids).empty());
}

TimedSpeakerSegment segment(const char* speaker, float start, float end, float quality = 1) {
  return TimedSpeakerSegment(speaker, {1, 2}, start, end, quality);
}

TEST(OfflineReconstructionTest, MergesNeighboursOfOneSpeakerAcrossShortGaps) {
  EXPECT_THAT(turnsOf(OfflineReconstruction::mergeSegments(
                  {segment("S1", 1.05f, 2, 0.5f), segment("S1", 0, 1)}, 0.1)),
              ElementsAre(IsTurn("S1", 0, 2, (1 * 1 + 0.95f * 0.5f) / 1.95f)));
  EXPECT_EQ(OfflineReconstruction::mergeSegments({segment("S1", 0, 1), segment("S1", 1.2f, 2)}, 0.1).size(),
            2u);
  EXPECT_EQ(OfflineReconstruction::mergeSegments(
                {segment("S1", 0, 1), segment("S2", 1, 1.5f), segment("S1", 1.05f, 2)}, 0.1)
                .size(),
            3u)
      << "a turn of another speaker in between keeps them apart";
  EXPECT_THAT(turnsOf(OfflineReconstruction::mergeSegments(
                  {segment("S1", 1, 1, 0.2f), segment("S1", 1, 1, 0.6f)}, 0.1)),
              ElementsAre(IsTurn("S1", 1, 1, 0.4f)));
}

TEST(OfflineReconstructionTest, FilterDropsShortTurnsThenRemovesOverlaps) {
  const OfflineReconstruction defaults(OfflineDiarizerConfig{});
  EXPECT_TRUE(defaults.filterSegments({segment("S1", 0, 0.9f)}).empty());
  EXPECT_THAT(turnsOf(defaults.filterSegments(
                  {segment("S2", 2, 5), segment("S1", 0, 4.5f), segment("S3", 2, 8, 0.6f)})),
              ElementsAre(IsTurn("S1", 0, 4.5f, 1), IsTurn("S3", 4.5f, 8, 0.6f * 3.5f / 6)));
}

}  // namespace
}  // namespace vocalframe::diarization::offline
