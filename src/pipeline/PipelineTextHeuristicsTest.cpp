#include "pipeline/PipelineTextHeuristics.h"

#include <gtest/gtest.h>

namespace tavrin::pipeline {
namespace {

// Runs of `lengths` chunks, one chunk apart, and gaps of `gapSeconds` after the given runs.
VADResult resultWithRuns(const std::vector<int>& lengths, const std::vector<std::pair<int, double>>& gaps) {
  VADResult result;
  int start = 0;
  for (const int length : lengths) {
    result.speechRuns.push_back({{start, start + length}, length * 0.256});
    start += length + 1;
  }
  for (const auto& [preceding, seconds] : gaps)
    result.strongInteriorGaps.push_back({preceding, preceding + 1, seconds});
  return result;
}

TEST(PipelineTextHeuristicsTest, PauseHintsFallWellInsideTheSpeech) {
  struct Case {
    const char* name;
    std::optional<VADResult> result;
    std::vector<std::pair<double, double>> expected;  // confidence, boundary fraction
  };
  const std::vector<int> twentyRuns(20, 1);
  const Case cases[] = {
      {"no result", std::nullopt, {}},
      {"one run", resultWithRuns({4}, {{0, 4.0}}), {}},
      {"no strong gap", resultWithRuns({4, 4}, {}), {}},
      {"four seconds halfway", resultWithRuns({4, 4}, {{0, 4.0}}), {{0.73, 0.5}}},
      {"ten seconds", resultWithRuns({1, 3}, {{0, 10.0}}), {{0.95, 0.25}}},
      {"three seconds", resultWithRuns({3, 1}, {{0, 3.0}}), {{0.65, 0.75}}},
      {"after the first of twenty runs", resultWithRuns(twentyRuns, {{0, 4.0}}), {}},
      {"preceding run out of range", resultWithRuns({4, 4}, {{2, 4.0}}), {}},
  };
  for (const auto& c : cases) {
    const auto hints = vadGapBreakHints(c.result);
    ASSERT_EQ(hints.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < hints.size(); ++i) {
      EXPECT_EQ(hints[i].source, cleanup::ParagraphBreakHint::Source::vadGap);
      EXPECT_TRUE(hints[i].leftAnchorWords.empty() && hints[i].rightAnchorWords.empty());
      EXPECT_NEAR(hints[i].confidence, c.expected[i].first, 1e-9) << c.name;
      EXPECT_NEAR(*hints[i].estimatedBoundaryFraction, c.expected[i].second, 1e-9) << c.name;
      EXPECT_EQ(hints[i].gapSeconds, c.result->strongInteriorGaps[i].durationSeconds);
    }
  }
}

TEST(PipelineTextHeuristicsTest, AnchorWordsSkipFillersAndPunctuation) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(paragraphAnchorWords("Um, uh... okay."), Words{"okay"});
  EXPECT_EQ(paragraphAnchorWords("  \"Hello,\"  World!  -- hmm "), (Words{"hello", "world"}));
  EXPECT_EQ(leadingAnchorWords("one two three four five six seven eight"),
            (Words{"one", "two", "three", "four", "five", "six"}));
  EXPECT_EQ(leadingAnchorWords("erm"), Words{});
}

TEST(PipelineTextHeuristicsTest, SuspiciousExpansion) {
  struct Case {
    std::size_t input, output;
    bool expected;
  };
  for (const Case& c : {Case{20, 52, true}, Case{20, 51, false}, Case{0, 80, false}, Case{40, 80, true},
                        Case{10, 40, false}}) {
    EXPECT_EQ(isSuspiciousExpansion(" " + std::string(c.input, 'a') + "\n", std::string(c.output, 'b')),
              c.expected)
        << c.input << " → " << c.output;
  }
  EXPECT_FALSE(isSuspiciousExpansion("é", "ééé"));
}

TEST(PipelineTextHeuristicsTest, RepeatedWordsAndTheirMutations) {
  using Counts = std::map<std::string, int>;
  EXPECT_EQ(adjacentRepeatedWordCounts("the the cat sat sat sat", {}), (Counts{{"the", 1}, {"sat", 2}}));
  EXPECT_EQ(adjacentRepeatedWordCounts("A a, b-b! It's it's", {}), (Counts{{"it's", 1}}));
  EXPECT_EQ(adjacentRepeatedWordCounts("one one", {"one"}), Counts{});
  EXPECT_EQ(adjacentRepeatedWordCounts("word", {}), Counts{});
  EXPECT_EQ(sortedWords({"b", "a", "c"}), (std::vector<std::string>{"a", "b", "c"}));

  struct Case {
    const char* first;
    const char* second;
    std::optional<RepetitionMutation> expected;
  };
  const Case cases[] = {
      {"one one two", "one two", std::nullopt},
      {"the the cat", "the cat", RepetitionMutation{"the", 1, 0}},
      {"so so very very good", "so so very good", RepetitionMutation{"very", 1, 0}},
      {"no no", "No, no.", std::nullopt},
      {"go go", "stop stop go go go", RepetitionMutation{"go", 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(firstRepetitionMutation(c.first, c.second), c.expected) << c.first;
}

TEST(PipelineTextHeuristicsTest, ManagedLocalModelStillLoading) {
  struct Case {
    cleanup::LLMProvider provider;
    const char* reason;
    int status;
    const char* detail;
    bool expected;
  };
  using cleanup::LLMProvider;
  for (const Case& c :
       {Case{LLMProvider::managedLocal, "http_error", 503, "Loading Model, please wait", true},
        Case{LLMProvider::managedLocal, "http_error", 500, "Loading Model, please wait", false},
        Case{LLMProvider::ollama, "http_error", 503, "loading model", false},
        Case{LLMProvider::managedLocal, "timeout", 503, "loading model", false},
        Case{LLMProvider::managedLocal, "http_error", 503, "busy", false}}) {
    formatting::TextNormalizer::Result result;
    result.fallbackReason = c.reason;
    result.httpStatusCode = c.status;
    result.llmErrorDetail = c.detail;
    EXPECT_EQ(isManagedLocalModelLoading(c.provider, result), c.expected) << c.status << " " << c.detail;
  }
  EXPECT_FALSE(isManagedLocalModelLoading(LLMProvider::managedLocal, {}));
}

}  // namespace
}  // namespace tavrin::pipeline
