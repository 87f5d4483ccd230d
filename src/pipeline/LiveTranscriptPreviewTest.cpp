#include "pipeline/LiveTranscriptPreview.h"

#include <gtest/gtest.h>

namespace tavrin::pipeline {
namespace {

using Words = std::vector<std::string>;

TEST(LiveTranscriptPreviewTest, WordsSplitAtAnyWhiteSpace) {
  EXPECT_EQ(liveTranscriptPreviewWords("  hello \n\t there\u2028you "), (Words{"hello", "there", "you"}));
  EXPECT_EQ(liveTranscriptPreviewWords(" \n "), Words{});
}

TEST(LiveTranscriptPreviewTest, StabiliserFreezesWordsTwoHypothesesAgreeOn) {
  struct Step {
    const char* hypothesis;
    const char* display;
    Words stable;
  };
  // Each row feeds one hypothesis to the same stabiliser (holdback 3).
  const Step steps[] = {
      {"hello there how are you", "hello there how are you", {}},
      {"hello there how are you doing", "hello there how are you doing", {"hello", "there"}},
      {"Hello their how are you doing today", "hello there how are you doing today", {"hello", "there"}},
      {"Hello their how  are\nyou doing today",
       "hello there how are you doing today",
       {"hello", "there", "how", "are"}},
      {"hello", "hello there how are", {"hello", "there", "how", "are"}},
      {"", "hello there how are", {"hello", "there", "how", "are"}},
      // The previous hypothesis was forgotten: nothing new is agreed on yet.
      {"hello there how are we all doing now",
       "hello there how are we all doing now",
       {"hello", "there", "how", "are"}},
      {"HELLO there how are we all doing now",
       "hello there how are we all doing now",
       {"hello", "there", "how", "are", "we"}},
  };
  LiveTranscriptPreviewStabilizer stabilizer;
  for (const auto& step : steps) {
    EXPECT_EQ(stabilizer.update(step.hypothesis), step.display) << step.hypothesis;
    EXPECT_EQ(stabilizer.stableWords, step.stable) << step.hypothesis;
  }

  LiveTranscriptPreviewStabilizer shortOnes;
  for (const char* hypothesis : {"one two three", "one two three", "one two three"})
    shortOnes.update(hypothesis);
  EXPECT_TRUE(shortOnes.stableWords.empty());
}

TEST(LiveTranscriptPreviewTest, MergerSplicesTheTailOnSharedWords) {
  struct Case {
    const char* displayed;
    const char* tail;
    LiveTranscriptPreviewMergeOutcome expected;
  };
  const Case cases[] = {
      {"", "fresh words", {"fresh words", 0, 0, false, false}},
      {"the quick brown fox jumps over",
       "fox jumps over the lazy dog",
       {"the quick brown fox jumps over the lazy dog", 3, 0, false, false}},
      {"a b c d e f g", "F G h", {"a b c d e F G h", 2, 0, false, false}},
      {" a b c d e f g h\n", "g h i", {"a b c d e f g h", 0, 1, true, false}},
      {"a b c d e f g h", "f g h i", {"a b c d e f g h i", 3, 0, false, false}},
  };
  for (const auto& c : cases) {
    LiveTranscriptPreviewMerger merger;
    EXPECT_EQ(merger.merge(c.displayed, {}, c.tail), c.expected) << c.displayed << " + " << c.tail;
  }
}

TEST(LiveTranscriptPreviewTest, ThirdMissInARowRebuildsFromTheStableWords) {
  LiveTranscriptPreviewMerger merger;
  const Words stable = {"we", "met", "at", "noon"};
  const char* shown = "  we met at noon by the lake  ";
  EXPECT_EQ(merger.merge(shown, stable, "entirely new"),
            (LiveTranscriptPreviewMergeOutcome{"we met at noon by the lake", 0, 1, true, false}));
  EXPECT_EQ(merger.merge(shown, stable, "entirely new").anchorMisses, 2);
  EXPECT_EQ(merger.merge(shown, stable, "Noon and then"),
            (LiveTranscriptPreviewMergeOutcome{"we met at Noon and then", 1, 3, true, true}));
  EXPECT_EQ(merger.consecutiveAnchorMisses, 0);
  EXPECT_EQ(merger.merge(shown, stable, "entirely new").anchorMisses, 1);
  EXPECT_EQ(merger.merge(shown, stable, "by the lake again").anchorMisses, 0);
  EXPECT_EQ(merger.consecutiveAnchorMisses, 0);
}

TEST(LiveTranscriptPreviewTest, AnchorSearchLooksAtMostTwentyWordsBack) {
  Words displayed, tail;
  for (int i = 0; i < 25; ++i) displayed.push_back("w" + std::to_string(i));
  tail.assign(displayed.begin() + 4, displayed.end());  // 21 shared words
  EXPECT_EQ(LiveTranscriptPreviewMerger::anchorOverlap(displayed, tail, 3), 0u);
  tail.erase(tail.begin());  // 20 shared words
  EXPECT_EQ(LiveTranscriptPreviewMerger::anchorOverlap(displayed, tail, 3), 20u);
  EXPECT_EQ(LiveTranscriptPreviewMerger::anchorOverlap({}, tail, 1), 0u);
  EXPECT_TRUE(LiveTranscriptPreviewMerger::sameWords(Words{"Hello"}, Words{"hello"}));
}

}  // namespace
}  // namespace tavrin::pipeline
