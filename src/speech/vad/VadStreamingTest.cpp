#include "speech/vad/VadStreaming.h"

#include <gtest/gtest.h>

namespace vocalframe::vad {
namespace {

using Kind = VadStreamEvent::Kind;

struct Event {
  std::size_t chunk;
  Kind kind;
  int64_t sample;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "chunk " << e.chunk << (e.kind == Kind::speechStart ? " start " : " end ") << e.sample;
}

// Runs 4096-sample chunks with the given probabilities through the stream step.
std::vector<Event> events(const std::vector<float>& probabilities, const VadSegmentationConfig& config = {}) {
  VadStreamState state = VadStreamState::initial();
  std::vector<Event> found;
  for (std::size_t i = 0; i < probabilities.size(); ++i) {
    const auto result =
        advanceStream(state, probabilities[i], 4096, VadState::initial(), config, 0.85f, std::nullopt);
    if (result.event) found.push_back({i, result.event->kind, result.event->sampleIndex});
    EXPECT_EQ(result.probability, probabilities[i]);
    state = result.state;
  }
  EXPECT_EQ(state.processedSamples, static_cast<int64_t>(4096 * probabilities.size()));
  return found;
}

TEST(VadStreamingTest, StartsAndEndsWithHysteresisPaddingAndMinimumSilence) {
  struct Case {
    const char* name;
    std::vector<float> probabilities;
    std::vector<Event> expected;
  };
  const Case cases[] = {
      {"first speech chunk at 8192 starts at 6592", {0, 0, 1}, {{2, Kind::speechStart, 6592}}},
      {"speech as the very first chunk starts at 0", {1}, {{0, Kind::speechStart, 0}}},
      {"the end comes on the fourth silent chunk",
       {1, 0, 0, 0, 0},
       {{0, Kind::speechStart, 0}, {4, Kind::speechEnd, 4096 + 1600}}},
      {"speech between silent chunks restarts the count",
       {1, 0, 0, 1, 0, 0, 0, 0},
       {{0, Kind::speechStart, 0}, {7, Kind::speechEnd, 4 * 4096 + 1600}}},
      {"between the thresholds keeps the pending end",
       {1, 0, 0.8f, 0.8f, 0},
       {{0, Kind::speechStart, 0}, {4, Kind::speechEnd, 4096 + 1600}}},
      {"between the thresholds starts nothing", {0.8f, 0.8f, 0}, {}},
      {"speech that never ends closes nothing", {0, 1, 1, 1}, {{1, Kind::speechStart, 2496}}},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.probabilities), c.expected) << c.name;

  VadSegmentationConfig negative;
  negative.negativeThreshold = 0.3f;  // speech from 0.45 on
  EXPECT_EQ(events({0.5f}, negative), (std::vector<Event>{{0, Kind::speechStart, 0}}));
}

TEST(VadStreamingTest, EventTimesAreRoundedToTheAskedDecimalsAndStatesPassOn) {
  VadStreamState state;
  state.processedSamples = 8192;
  VadState next;
  next.hiddenState.assign(128, 2.0f);
  const auto result = advanceStream(state, 0.9f, 4096, next, {}, 0.85f, 2);
  ASSERT_TRUE(result.event);
  EXPECT_TRUE(result.event->isStart());
  EXPECT_EQ(result.event->sampleIndex, 6592);
  EXPECT_EQ(result.event->time, 0.41);
  EXPECT_EQ(result.state.modelState.hiddenState[0], 2.0f);
  EXPECT_TRUE(result.state.triggered);

  // A short last chunk counts with the samples it has.
  const auto shortChunk = advanceStream(VadStreamState::initial(), 0.9f, 1000, next, {}, 0.85f, 3);
  EXPECT_EQ(shortChunk.state.processedSamples, 1000);
  EXPECT_EQ(shortChunk.event->time, 0.0);
}

}  // namespace
}  // namespace vocalframe::vad
