#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "speech/asr/ChunkProcessor.h"

namespace vocalframe::asr {
namespace {

using ::testing::ElementsAreArray;

ChunkProcessor processor() {
  return ChunkProcessor(std::make_shared<foundation::ArrayAudioSampleSource>(std::vector<float>{}), 0,
                        foundation::AppLogger("ChunkProcessor"));
}

std::vector<ChunkToken> tokens(std::initializer_list<std::pair<int, int>> idAndFrame) {
  std::vector<ChunkToken> list;
  for (const auto& [id, frame] : idAndFrame) list.push_back({id, frame, 0.5f});
  return list;
}

std::vector<ChunkProcessor::IndexedToken> indexed(const std::vector<ChunkToken>& list) {
  std::vector<ChunkProcessor::IndexedToken> result;
  for (std::size_t i = 0; i < list.size(); ++i) {
    result.push_back({i, list[i], list[i].timestamp * 0.08, (list[i].timestamp + 1) * 0.08});
  }
  return result;
}

TEST(ChunkProcessorTest, WindowGeometryOfTheManagersValues) {
  const auto p = processor();
  EXPECT_EQ(p.windowSampleCount(), 238080);
  EXPECT_EQ(p.overlapSampleCount(), 32000);
  EXPECT_EQ(p.stepSampleCount(), 206080);
}

struct MergeCase {
  const char* name;
  std::vector<ChunkToken> left;
  std::vector<ChunkToken> right;
  std::vector<ChunkToken> merged;
};

// Frames are 0.08 s; the overlap reaches 2 s (25 frames) either side of the seam.
const MergeCase kMergeCases[] = {
    {"EmptyLeftGivesRight", {}, tokens({{1, 5}}), tokens({{1, 5}})},
    {"EmptyRightGivesLeft", tokens({{1, 5}}), {}, tokens({{1, 5}})},
    {"NoOverlapConcatenates", tokens({{1, 10}, {2, 20}}), tokens({{3, 30}, {4, 40}}),
     tokens({{1, 10}, {2, 20}, {3, 30}, {4, 40}})},
    // Left ends at frame 21 (1.76 s), right starts at frame 19 (1.52 s): cut-off 1.64 s.
    {"OneLeftOverlapTokenCutsAtTheMiddle", tokens({{1, 20}}), tokens({{2, 19}, {3, 30}}),
     tokens({{1, 20}, {3, 30}})},
    {"ContiguousMatchKeepsLeftThenRightsTail", tokens({{1, 100}, {2, 101}, {3, 102}, {4, 103}}),
     tokens({{2, 101}, {3, 102}, {4, 103}, {5, 104}}),
     tokens({{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}})},
    // No run of two: the subsequence 1, 2, 3 is matched; between 1 and 2 the
    // right gap is longer, between 2 and 3 the gaps are equal and the left one stays.
    {"GapsBetweenSubsequenceMatchesTakeTheLongerRun",
     tokens({{1, 100}, {9, 101}, {2, 103}, {6, 104}, {3, 106}}),
     tokens({{1, 100}, {7, 101}, {8, 102}, {2, 103}, {5, 105}, {3, 106}}),
     tokens({{1, 100}, {7, 101}, {8, 102}, {2, 103}, {6, 104}, {3, 106}})},
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, MergesAsExpected) {
  const auto& c = GetParam();
  EXPECT_THAT(processor().mergeTokenStreams(c.left, c.right), ElementsAreArray(c.merged));
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkProcessorTest, TokensExactlyAtTheCutOffComeFromBothSides) {
  // Left ends at 0.88 s, right starts at 0.72 s: the cut-off is 0.8 s, frame 10.
  const auto merged = processor().mergeTokenStreams(tokens({{1, 10}}), tokens({{2, 9}, {3, 10}}));
  EXPECT_THAT(merged, ElementsAreArray(tokens({{1, 10}, {3, 10}})));
}

TEST(ChunkProcessorTest, ZipStopsAtTheShortestListAndSortKeepsEqualTimestampsInOrder) {
  auto zipped = ChunkProcessor::zipTokens({1, 2, 3}, {5, 4}, {0.1f, 0.2f, 0.3f});
  ASSERT_EQ(zipped.size(), 2u);
  zipped.push_back({9, 4, 0.9f});
  ChunkProcessor::sortByTimestamp(zipped);
  EXPECT_THAT(zipped, ElementsAreArray(std::vector<ChunkToken>{{2, 4, 0.2f}, {9, 4, 0.9f}, {1, 5, 0.1f}}));
}

// The longest chain of matching pairs, by trying every subset of the left list
// and matching it greedily into the right list.
std::size_t bruteForceLcsLength(const std::vector<ChunkProcessor::IndexedToken>& left,
                                const std::vector<ChunkProcessor::IndexedToken>& right, double tolerance) {
  std::size_t best = 0;
  for (unsigned mask = 0; mask < (1u << left.size()); ++mask) {
    std::size_t j = 0;
    std::size_t taken = 0;
    bool ok = true;
    for (std::size_t i = 0; i < left.size() && ok; ++i) {
      if (!(mask & (1u << i))) continue;
      while (j < right.size() && !(left[i].token.token == right[j].token.token &&
                                   std::abs(left[i].start - right[j].start) < tolerance)) {
        ++j;
      }
      ok = j < right.size();
      if (ok) {
        ++taken;
        ++j;
      }
    }
    if (ok) best = std::max(best, taken);
  }
  return best;
}

TEST(ChunkProcessorTest, SubsequenceMatchIsALongestChainOnRandomStreams) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> id(1, 3);
  std::uniform_int_distribution<int> length(2, 9);
  std::uniform_int_distribution<int> step(0, 8);
  for (int round = 0; round < 500; ++round) {
    auto stream = [&] {
      std::vector<ChunkToken> list;
      int frame = 100;
      for (int i = length(random); i > 0; --i) list.push_back({id(random), frame += step(random), 0.5f});
      return indexed(list);
    };
    const auto left = stream();
    const auto right = stream();
    const auto pairs = ChunkProcessor::longestCommonSubsequenceMatch(left, right, 1.0);
    const std::size_t expected = bruteForceLcsLength(left, right, 1.0);
    ASSERT_EQ(pairs.size(), expected) << "round " << round;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const auto [l, r] = pairs[k];
      EXPECT_EQ(left[l].token.token, right[r].token.token);
      EXPECT_LT(std::abs(left[l].start - right[r].start), 1.0);
      if (k > 0) {
        EXPECT_GT(l, pairs[k - 1].first);
        EXPECT_GT(r, pairs[k - 1].second);
      }
    }
  }
}

// Windows that overlap their neighbours by a few seconds, repeating most of the overlap,
// with tokens now and then out of time order: merging them all at once gives what merging
// each into the whole list so far gives.
TEST(ChunkProcessorTest, MergingAllWindowsEqualsMergingThemOneByOne) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> id(1, 4);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto p = processor();
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<ChunkToken>> windows(1 + random() % 12);
    int start = 0;
    for (auto& window : windows) {
      for (int frame = start; frame < start + 60; frame += 1 + static_cast<int>(random() % 4)) {
        const int shifted = percent(random) < 5 ? frame - static_cast<int>(random() % 40) : frame;
        if (percent(random) < 90) window.push_back({id(random), shifted, 0.5f});
      }
      start += 20 + static_cast<int>(random() % 50);
    }
    std::vector<ChunkToken> oneByOne;
    for (const auto& window : windows) oneByOne = p.mergeTokenStreams(oneByOne, window);
    ASSERT_THAT(p.mergeWindows(windows), ElementsAreArray(oneByOne)) << "round " << round;
  }
}

TEST(ChunkProcessorTest, ContiguousMatchPrefersTheFirstOfEquallyLongRuns) {
  const auto left = indexed(tokens({{1, 100}, {2, 101}, {5, 102}, {3, 103}, {4, 104}}));
  const auto right = indexed(tokens({{3, 103}, {4, 104}, {1, 100}, {2, 101}}));
  EXPECT_THAT(ChunkProcessor::longestContiguousMatch(left, right, 1.0),
              ElementsAreArray(ChunkProcessor::IndexPairs{{0, 2}, {1, 3}}));
}

}  // namespace
}  // namespace vocalframe::asr
