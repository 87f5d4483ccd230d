#include "speech/boosting/CtcKeywordSearch.h"

#include "speech/asr/ASRError.h"
#include "speech/boosting/CtcKeywordDetection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>

namespace vocalframe::boosting {
namespace {

using namespace CtcKeywordSearch;

// The best placement of ids on strictly increasing frames, by enumerating them all.
struct Placement {
  float score = 0;
  std::int64_t lastFrame = 0;  // the earliest last frame among the best placements
};

std::optional<Placement> bruteForce(std::span<const std::vector<float>> frames, std::span<const int> ids) {
  std::optional<Placement> best;
  std::function<void(std::size_t, std::size_t, float, std::int64_t)> place =
      [&](std::size_t j, std::size_t from, float total, std::int64_t last) {
        if (j == ids.size()) {
          if (!best || total > best->score || (total == best->score && last < best->lastFrame))
            best = {total, last};
          return;
        }
        for (std::size_t t = from; t < frames.size(); ++t) {
          const int id = ids[j];
          if (id == -1) {
            place(j + 1, t + 1, total, static_cast<std::int64_t>(t));
          } else if (id >= 0 && static_cast<std::size_t>(id) < frames[t].size()) {
            place(j + 1, t + 1, total + frames[t][static_cast<std::size_t>(id)],
                  static_cast<std::int64_t>(t));
          }
        }
      };
  place(0, 0, 0.0f, 0);
  return best;
}

// Values on a grid of eighths add exactly, so ties are real ties. Every value is
// below zero, as after a log-softmax, so a token never gains by taking more frames.
LogProbFrames randomFrames(std::mt19937& random, std::size_t count, std::size_t classes) {
  LogProbFrames frames(count, std::vector<float>(classes));
  for (auto& frame : frames) {
    for (float& value : frame) value = -static_cast<float>(1 + random() % 24) / 8.0f;
  }
  return frames;
}

std::vector<int> randomIds(std::mt19937& random, std::size_t count) {
  static constexpr int kChoices[] = {-2, -1, 0, 1, 2, 3, 4};  // 4 is outside the 4 classes
  std::vector<int> ids(count);
  for (int& id : ids) id = kChoices[random() % std::size(kChoices)];
  return ids;
}

TEST(CtcKeywordSearchTest, AlignmentScoresAgreeWithEnumeratingPlacements) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const auto frames = randomFrames(random, 1 + random() % 6, 4);
    const auto ids = randomIds(random, 1 + random() % 4);
    const Alignment a = alignKeyword(frames, ids);
    for (std::size_t t = 0; t <= frames.size(); ++t) {
      for (std::size_t j = 1; j <= ids.size(); ++j) {
        const auto expected = bruteForce(std::span(frames).first(t), std::span(ids).first(j));
        EXPECT_EQ(a.score[a.at(t, j)], expected ? expected->score : floorScore) << "round " << round;
      }
    }
  }
}

TEST(CtcKeywordSearchTest, WindowScoreAgreesWithEnumeratingPlacements) {
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    const auto frames = randomFrames(random, 1 + random() % 7, 4);
    const auto ids = randomIds(random, 1 + random() % 4);
    const std::int64_t start = static_cast<std::int64_t>(random() % 4) - 1;
    const std::int64_t end = start + static_cast<std::int64_t>(random() % 8);
    const WindowScore score = scoreKeywordInWindow(frames, ids, start, end);
    const std::int64_t lo = std::max<std::int64_t>(start, 0);
    const std::int64_t hi = std::min<std::int64_t>(end, static_cast<std::int64_t>(frames.size()));
    std::optional<Placement> expected;
    if (hi > lo) expected = bruteForce(std::span(frames).subspan(lo, hi - lo), ids);
    if (!expected) {
      EXPECT_EQ(score.score, negativeInfinity) << "round " << round;
      EXPECT_EQ(score.startFrame, lo);
      EXPECT_EQ(score.endFrame, lo);
      continue;
    }
    const int m = scoredTokenCount(ids);
    EXPECT_EQ(score.score, m >= 1 ? expected->score / static_cast<float>(m) : expected->score)
        << "round " << round;
    EXPECT_EQ(score.startFrame, lo + expected->lastFrame) << "round " << round;
    EXPECT_EQ(score.endFrame, lo + expected->lastFrame + 1) << "round " << round;
  }
}

TEST(CtcKeywordSearchTest, OccurrencesAgreeWithEnumeratingPlacements) {
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    const auto frames = randomFrames(random, 1 + random() % 6, 4);
    auto ids = randomIds(random, 1 + random() % 4);
    ids.back() = static_cast<int>(random() % 4);  // a scored last token fixes the start frame
    const auto occurrences = findKeywordOccurrences(frames, ids, true, floorScore);
    if (frames.size() < ids.size()) {
      EXPECT_TRUE(occurrences.empty());
      continue;
    }
    const auto expected = bruteForce(frames, ids);
    const float D = static_cast<float>(std::max(1, scoredTokenCount(ids)));
    ASSERT_EQ(occurrences.size(), 1u) << "round " << round;
    if (!expected) {
      // Unreachable: the floor per scored token, never a detection at a real threshold.
      EXPECT_EQ(occurrences[0].score, floorScore / D);
      EXPECT_TRUE(findKeywordOccurrences(frames, ids, true, -15.0f).empty());
      continue;
    }
    EXPECT_EQ(occurrences[0],
              (KeywordOccurrence{expected->score / D, expected->lastFrame, expected->lastFrame + 1}))
        << "round " << round;
  }
}

TEST(CtcKeywordSearchTest, WildcardsAloneScoreZeroAtTheLastFrame) {
  const LogProbFrames frames(3, std::vector<float>{-1.0f, -2.0f});
  const auto occurrences = findKeywordOccurrences(frames, std::vector<int>{-1, -1}, true, -15.0f);
  ASSERT_EQ(occurrences.size(), 1u);
  EXPECT_EQ(occurrences[0], (KeywordOccurrence{0.0f, 2, 3}));
}

TEST(CtcKeywordSearchTest, OutOfClassIdScoresNegativeInfinityInAWindow) {
  const LogProbFrames frames(4, std::vector<float>{-1.0f, -2.0f});
  EXPECT_EQ(scoreKeywordInWindow(frames, std::vector<int>{0, 7}, 0, 4).score, negativeInfinity);
  EXPECT_EQ(scoreKeywordInWindow(frames, std::vector<int>{0, 1}, -3, 99).score, -1.5f);
  EXPECT_EQ(scoreKeywordInWindow(frames, std::vector<int>{0, 1, 0}, 2, 4).score, negativeInfinity);
}

TEST(CtcKeywordSearchTest, LogSoftmaxSumsToOne) {
  const std::vector<float> logits = {2.0f, -1.0f, 0.5f, 7.0f};
  for (const float temperature : {1.0f, 0.5f, 3.0f}) {
    double total = 0;
    for (const float value : logSoftmax(logits, temperature)) total += std::exp(value);
    EXPECT_NEAR(total, 1.0, 1e-6);
  }
  EXPECT_TRUE(logSoftmax({}, 1.0f).empty());
}

TEST(CtcKeywordSearchTest, WindowGeometryOfLongRecordings) {
  using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(chunkWindows(240000, 240000, 32000), (Windows{{0, 240000}}));
  EXPECT_EQ(chunkWindows(240001, 240000, 32000), (Windows{{0, 240000}, {208000, 240001}}));
  EXPECT_EQ(chunkWindows(500000, 240000, 32000), (Windows{{0, 240000}, {208000, 448000}, {416000, 500000}}));
  EXPECT_TRUE(chunkWindows(0, 240000, 32000).empty());
  EXPECT_EQ(keptFrameCount(188, 240000, 240000), 188u);
  EXPECT_EQ(keptFrameCount(188, 16000, 240000), 13u);  // ceiling(16000 × 188 ÷ 240000)
  EXPECT_EQ(keptFrameCount(188, 1, 240000), 1u);
  EXPECT_EQ(keptFrameCount(0, 16000, 240000), 0u);
}

TEST(CtcKeywordSearchTest, StitchingAveragesTheOverlap) {
  LogProbFrames stitched;
  appendStitched(stitched, {{1.0f}, {2.0f}, {3.0f}}, 2);
  appendStitched(stitched, {}, 2);
  appendStitched(stitched, {{5.0f}, {7.0f}, {9.0f}}, 2);
  EXPECT_EQ(stitched, (LogProbFrames{{1.0f}, {3.5f}, {5.0f}, {9.0f}}));
  appendStitched(stitched, {{1.0f}}, 2);  // a window shorter than the overlap
  EXPECT_EQ(stitched, (LogProbFrames{{1.0f}, {3.5f}, {5.0f}, {5.0f}}));
}

TEST(CtcKeywordSearchTest, OutputLayoutsGiveTheSameLogProbabilities) {
  // Two frames over three classes, as [1, T, V] and as [1, V, 1, T].
  const std::vector<float> framesFirst = {1.0f, 2.0f, 3.0f, 0.0f, -1.0f, 5.0f};
  const std::vector<float> classesFirst = {1.0f, 0.0f, 2.0f, -1.0f, 3.0f, 5.0f};
  const std::vector<std::int64_t> rank3 = {1, 2, 3};
  const std::vector<std::int64_t> rank4 = {1, 3, 1, 2};
  const auto a = logProbsFromOutput(framesFirst, rank3, {});
  EXPECT_EQ(a, logProbsFromOutput(classesFirst, rank4, {}));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], logSoftmax(std::vector<float>{1.0f, 2.0f, 3.0f}, 1.0f));
  const auto biased =
      logProbsFromOutput(framesFirst, rank3, {.temperature = 2.0f, .blankBias = 0.5f, .blankId = 2});
  EXPECT_FLOAT_EQ(biased[1][2], logSoftmax(std::vector<float>{0.0f, -0.5f, 2.5f}, 1.0f)[2] - 0.5f);
  const std::vector<std::int64_t> rank5 = {1, 1, 2, 3, 1};
  try {
    logProbsFromOutput(framesFirst, rank5, {});
    ADD_FAILURE() << "accepted rank 5";
  } catch (const asr::ASRException& error) {
    EXPECT_STREQ(error.what(), "ASR processing failed: Unexpected CTC output rank: [1, 1, 2, 3, 1]");
  }
  EXPECT_TRUE(logProbsFromOutput({}, std::vector<std::int64_t>{1, 0, 3}, {}).empty());
}

TEST(CtcKeywordSearchTest, DetectionThresholdsAndSkippedTerms) {
  // Frame t is certain of class t (classes 0 … 5), everything else at the floor of log 1e-9.
  LogProbFrames frames(6, std::vector<float>(6, std::log(1e-9f)));
  for (std::size_t t = 0; t < 6; ++t) frames[t][t] = 0.0f;
  const std::vector<CustomVocabularyTerm> terms = {
      CustomVocabularyTerm("ab", std::nullopt, std::nullopt, std::nullopt,
                           std::vector<int>{0, 1}),  // too short
      CustomVocabularyTerm("empty", std::nullopt, std::nullopt, std::vector<int>{0}, std::vector<int>{}),
      CustomVocabularyTerm("fallback", std::nullopt, std::nullopt, std::vector<int>{1, 2}),
      CustomVocabularyTerm("six ids", std::nullopt, std::nullopt, std::nullopt,
                           std::vector<int>{0, 1, 2, 3, 4, 4}),
  };
  const CustomVocabularyContext vocabulary(terms);
  // "six ids" scores log(1e-9) ÷ 6 ≈ −3.45: its threshold is the minimum lowered by 3.
  struct Case {
    std::optional<float> minimumScore;
    std::vector<std::string> found;
  };
  const Case cases[] = {{std::nullopt, {"fallback", "six ids"}},
                        {-1.0f, {"fallback", "six ids"}},
                        {0.0f, {"fallback"}},
                        {0.5f, {}}};
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& detection : detectKeywords(frames, 0.08, vocabulary, c.minimumScore)) {
      texts.push_back(detection.term.text);
    }
    EXPECT_EQ(texts, c.found) << c.minimumScore.value_or(-99.0f);
  }
  const auto found = detectKeywords(frames, 0.08, vocabulary, std::nullopt);
  EXPECT_EQ(found[0].startFrame, 2);
  EXPECT_EQ(found[0].endFrame, 3);
  EXPECT_DOUBLE_EQ(found[0].startTime, 0.16);
  EXPECT_DOUBLE_EQ(found[0].endTime, 0.24);
  EXPECT_EQ(found[0].totalFrames, 6);
  EXPECT_TRUE(detectKeywords({}, 0.08, vocabulary, std::nullopt).empty());
}

}  // namespace
}  // namespace vocalframe::boosting
