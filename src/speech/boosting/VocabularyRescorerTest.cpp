#include "speech/boosting/VocabularyRescorer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speech/boosting/RescorerTestSupport.h"

namespace vocalframe::boosting {
namespace {

using namespace testing;
using Rescorer = VocabularyRescorer;

constexpr double kFrame = 0.08;

std::shared_ptr<const CustomVocabularyContext> vocabularyOf(std::vector<CustomVocabularyTerm> terms,
                                                            std::int64_t minTermLength = 3) {
  return std::make_shared<CustomVocabularyContext>(std::move(terms), 0.5f, -12.0f, 0.52f, 0.54f,
                                                   minTermLength);
}

CustomVocabularyTerm spelled(std::string text,
                             std::optional<std::vector<std::string>> aliases = std::nullopt) {
  auto ids = letterIds(text);
  return CustomVocabularyTerm(std::move(text), std::nullopt, std::move(aliases), std::nullopt,
                              std::move(ids));
}

Rescorer rescorerFor(std::vector<CustomVocabularyTerm> terms, Rescorer::Options options = {}) {
  return Rescorer(vocabularyOf(std::move(terms)), letterTokenizer(), std::move(options));
}

// Token timings of the words of `spoken`, one frame per character, as the audio of
// `framesSpelling(spoken)`; each word is written as `written` says.
std::vector<asr::TokenTiming> timingsOf(std::string_view spoken, const std::vector<std::string>& written) {
  std::vector<asr::TokenTiming> timings;
  std::size_t start = 0;
  std::size_t word = 0;
  while (start < spoken.size() && word < written.size()) {
    while (start < spoken.size() && spoken[start] == ' ') ++start;
    std::size_t end = spoken.find(' ', start);
    if (end == std::string_view::npos) end = spoken.size();
    timings.push_back(timing("\xE2\x96\x81" + written[word++], start * kFrame, end * kFrame));
    start = end;
  }
  return timings;
}

struct Scenario {
  std::string name;
  std::vector<CustomVocabularyTerm> terms;
  std::string spoken;                // what the CTC frames spell
  std::vector<std::string> written;  // the recogniser's words, one per spoken word
  std::string expected;
  std::size_t replacements;
  // The linear word scan also proposes the shorter phrase «visual studio», which the
  // application step takes first (shorter spans win).
  std::optional<std::string> expectedByLinearWordScan = std::nullopt;
};

std::vector<Scenario> scenarios() {
  return {
      {"a split term is joined, its comma kept",
       {spelled("Kubernetes")},
       " kubernetes please ",
       {"cuber", "netes,", "please"},
       "Kubernetes, please",
       1},
      {"without acoustic evidence the text stays",
       {spelled("Kubernetes")},
       " cubernetes please ",
       {"cuber", "netes,", "please"},
       "cuber netes, please",
       0},
      {"a single misspelt word keeps its brackets",
       {spelled("Grafana")},
       " open grafana now ",
       {"open", "(graphana).", "now"},
       "open (Grafana). now",
       1},
      {"a capitalised word capitalises the term",
       {spelled("postgres")},
       " postgres rocks ",
       {"Postgress", "rocks"},
       "Postgres rocks",
       1},
      {"the term written exactly is left alone",
       {spelled("Kubernetes")},
       " kubernetes ",
       {"KUBERNETES!"},
       "KUBERNETES!",
       0},
      {"a stopword is never replaced", {spelled("its")}, " its ", {"it"}, "it", 0},
      {"a multi-word term replaces a phrase",
       {spelled("Visual Studio Code")},
       " visual studio code ",
       {"visual", "studio", "coat."},
       "Visual Studio Code.",
       1,
       "Visual Studio Code coat."},
      {"a term shorter than the minimum is never used", {spelled("Xy")}, " xy ", {"xi"}, "xi", 0},
      {"another term's alias is not replaced",
       {spelled("Kubernetes"), spelled("Kubectl", {{"kubernetis"}})},
       " kubernetis ",
       {"kubernetis"},
       "kubernetis",
       0},
      {"an own alias is replaced by the term's text",
       {spelled("Kubernetes", {{"kubernetis"}})},
       " kubernetes ",
       {"kubernetis"},
       "Kubernetes",
       1},
  };
}

void runScenarios(bool wordCentric, bool withTree) {
  for (const Scenario& s : scenarios()) {
    Rescorer::Options options;
    options.useBKTree = wordCentric;
    if (withTree) options.bkTree = BKTree(s.terms);
    Rescorer rescorer = rescorerFor(s.terms, std::move(options));
    const auto timings = timingsOf(s.spoken, s.written);
    std::string transcript;
    for (const auto& w : s.written) transcript += (transcript.empty() ? "" : " ") + w;
    const RescoreOutput output =
        rescorer.rescore(transcript, timings, framesSpelling(s.spoken), kFrame, 3.0f, 0.5, 0.52f);
    const bool linearWordScan = wordCentric && !withTree;
    const std::string expected =
        linearWordScan ? s.expectedByLinearWordScan.value_or(s.expected) : s.expected;
    EXPECT_EQ(output.wasModified ? output.text : transcript, expected) << s.name;

    EXPECT_EQ(output.replacements.size(), s.replacements) << s.name;
    EXPECT_EQ(output.wasModified, s.replacements > 0) << s.name;
  }
}

TEST(VocabularyRescorerTest, TermCentricScenarios) { runScenarios(false, false); }
TEST(VocabularyRescorerTest, WordCentricScenariosByLinearScan) { runScenarios(true, false); }
TEST(VocabularyRescorerTest, WordCentricScenariosByBKTree) { runScenarios(true, true); }

TEST(VocabularyRescorerTest, NothingToRescoreKeepsTheTranscript) {
  Rescorer rescorer = rescorerFor({spelled("Kubernetes")});
  const std::vector<asr::TokenTiming> skipped = {timing("<blank>", 0, 0.1), timing("<pad>", 0.1, 0.2),
                                                 timing("", 0.2, 0.3)};
  for (const auto& timings : {std::vector<asr::TokenTiming>{}, skipped}) {
    const auto output =
        rescorer.rescoreTermCentric("cuber", timings, framesSpelling("kubernetes"), kFrame, 3, 0.5, 0.5f);
    EXPECT_EQ(output.text, "cuber");
    EXPECT_FALSE(output.wasModified);
  }
  const auto noFrames = rescorer.rescoreWordCentric("cuber",
                                                    {timing("\xE2\x96\x81"
                                                            "cuber",
                                                            0, 1)},
                                                    {}, kFrame, 3, 0.5, 0.5f);
  EXPECT_EQ(noFrames.text, "cuber");
  EXPECT_TRUE(noFrames.replacements.empty());
}

TEST(VocabularyRescorerTest, WordTimingsJoinPiecesAndSkipFillers) {
  const auto words = Rescorer::buildWordTimings(
      {timing("he", 0.0, 0.1), timing("llo", 0.1, 0.2), timing("<blank>", 0.2, 0.3),
       timing("\xE2\x96\x81", 0.3, 0.35), timing("wor", 0.35, 0.4), timing("ld", 0.4, 0.5),
       timing(",", 0.5, 0.55), timing(" again", 0.6, 0.9)});
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], (Rescorer::WordTiming{"hello", 0.0, 0.2}));
  EXPECT_EQ(words[1], (Rescorer::WordTiming{"world,", 0.35, 0.55}));
  EXPECT_EQ(words[2], (Rescorer::WordTiming{"again", 0.6, 0.9}));
}

TEST(VocabularyRescorerTest, TextRules) {
  EXPECT_EQ(Rescorer::normalize("Dr. O'Neil-Smith!"), "dr o'neil-smith");
  EXPECT_EQ(Rescorer::normalize("?!"), "");
  EXPECT_EQ(Rescorer::normalize("a.b  c\td"), "ab c d");
  EXPECT_FLOAT_EQ(Rescorer::similarity("", ""), 1.0f);
  EXPECT_FLOAT_EQ(Rescorer::similarity("hello", "HALLO"), 0.8f);
  EXPECT_TRUE(Rescorer::isStopword("it"));
  EXPECT_FALSE(Rescorer::isStopword("kubernetes"));
  EXPECT_EQ(Rescorer::stopwordSpanMessage({"of", "ten"}, 0.85f),
            "    [STOPWORD] span 'of ten' contains stopword, raising threshold to 0.85");
}

TEST(VocabularyRescorerTest, CaseAndAttachedPunctuation) {
  struct Case {
    std::string_view first, last, term, expected;
  };
  const Case cases[] = {
      {"Cuber", "Cuber", "kubernetes", "Kubernetes"},
      {"cuber", "cuber", "Kubernetes", "Kubernetes"},
      {"cubernetes,", "cubernetes,", "Kubernetes", "Kubernetes,"},
      {"(cuber", "netes).", "Kubernetes", "(Kubernetes)."},
      {"yahu!", "yahu!", "Yahoo!", "Yahoo!"},
      {"yahooo!,", "yahooo!,", "Yahoo!", "Yahoo!,"},
      {"\"(yahooo", "yahooo", "(Yahoo", "\"(Yahoo"},
      {"\xC2\xBFque", "\xC2\xBFque", "qu\xC3\xA9", "\xC2\xBFqu\xC3\xA9"},
      {"--", "--", "term", "--term"},
  };
  for (const auto& c : cases) {
    const std::string matched = Rescorer::matchCase(c.first, c.term);
    EXPECT_EQ(Rescorer::keepingAttachedPunctuation(matched, c.first, c.last), c.expected) << c.first;
  }
  EXPECT_EQ(Rescorer::matchCase("\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(Rescorer::matchCase("", "term"), "term");
}

TEST(VocabularyRescorerTest, ThresholdsAndAdaptiveWeight) {
  const Rescorer rescorer = rescorerFor({});
  struct Case {
    std::string_view word, term;
    float threshold, expected;
  };
  const Case cases[] = {{"ab", "abcdef", 0.5f, 0.8f},
                        {"abcde", "abcdefghijkl", 0.5f, 0.5f},
                        {"abc", "abcd", 0.5f, 0.5f},
                        {"ab", "abcdef", 0.9f, 0.9f},
                        {"ab", "", 0.5f, 0.5f}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(rescorer.adjustThresholdForShortWord(c.word, c.term, 1.0f, c.threshold), c.expected)
        << c.word;
  }
  EXPECT_FLOAT_EQ(rescorer.effectiveCbw(3.0f, 6), 3.9f);
  EXPECT_FLOAT_EQ(rescorer.effectiveCbw(3.0f, 3), 3.0f);
  EXPECT_FLOAT_EQ(rescorer.effectiveCbw(3.0f, 12), 4.8f);
  Rescorer::Options fixed;
  fixed.config.useAdaptiveThresholds = false;
  EXPECT_FLOAT_EQ(rescorerFor({}, fixed).effectiveCbw(3.0f, 6), 3.0f);
}

Rescorer::CTCMatchCandidate candidateOver(std::string phrase, std::string term, std::vector<int> tokens,
                                          double start, double end) {
  return {std::move(phrase), std::move(term), std::move(tokens), 0.9f, 1, {0}, start, end};
}

TEST(VocabularyRescorerTest, AcousticComparison) {
  const LogProbFrames frames = framesSpelling(" abc ");
  Rescorer::Options options;
  options.config.useAdaptiveThresholds = false;
  const Rescorer rescorer = rescorerFor({}, options);
  // The same tokens on both sides: a tie with cbw 0 keeps the transcript.
  auto tie = rescorer.compareCtcScores(candidateOver("abc", "ABC", letterIds("abc"), 0.08, 0.32), frames,
                                       kFrame, 0, 0);
  EXPECT_FALSE(tie.shouldReplace);
  EXPECT_EQ(tie.originalScore, tie.boostedVocabScore);
  auto won = rescorer.compareCtcScores(candidateOver("abd", "abc", letterIds("abc"), 0.08, 0.32), frames,
                                       kFrame, 1, 0);
  EXPECT_TRUE(won.shouldReplace);
  EXPECT_EQ(won.reason.rfind("CTC-vs-CTC: 'abc'=", 0), 0u) << won.reason;
  // An id outside the model's classes has no evidence at all and never wins.
  auto unreachable =
      rescorer.compareCtcScores(candidateOver("abd", "abc", {0, 1, 99}, 0.08, 0.32), frames, kFrame, 100, 0);
  EXPECT_FALSE(unreachable.shouldReplace);
  EXPECT_TRUE(std::isinf(unreachable.boostedVocabScore));
  // A transcript that cannot be placed loses to any finite term score.
  auto longOriginal = rescorer.compareCtcScores(candidateOver("abcabc", "abc", letterIds("abc"), 0.08, 0.32),
                                                frames, kFrame, 0, 0);
  EXPECT_TRUE(longOriginal.shouldReplace);
  EXPECT_TRUE(std::isinf(longOriginal.originalScore));

  const Rescorer withoutTokenizer(vocabularyOf({}), nullptr, {});
  EXPECT_EQ(withoutTokenizer
                .compareCtcScores(candidateOver("abd", "abc", letterIds("abc"), 0, 1), frames, kFrame, 3, 0)
                .reason,
            "No tokenizer available");
  EXPECT_EQ(
      rescorer.compareCtcScores(candidateOver("...", "abc", letterIds("abc"), 0, 1), frames, kFrame, 3, 0)
          .reason,
      "Empty tokens for original phrase");
}

TEST(VocabularyRescorerTest, ShorterSpansApplyFirstAndOverlapsAreDropped) {
  const Rescorer rescorer = rescorerFor({});
  std::vector<Rescorer::WordTiming> words;
  for (const char* w : {"w0", "w1", "w2", "w3", "w4", "w5", "w6"}) words.push_back({w, 0, 0});
  const auto pending = [](std::string phrase, std::vector<int> span, float similarity,
                          std::string replacement) {
    Rescorer::CTCMatchCandidate candidate{phrase, replacement, {}, similarity, static_cast<int>(span.size()),
                                          span,   0,           0};
    return Rescorer::PendingReplacement{candidate, {true, -2.0f, -1.0f, replacement, "r"}, similarity};
  };
  std::set<int> used;
  std::vector<RescoringResult> results;
  const auto output = rescorer.applyPendingReplacements(
      {pending("w3 w4", {3, 4}, 0.95f, "PAIR"), pending("w3", {3}, 0.6f, "ONE"),
       pending("w5 w6", {5, 6}, 0.7f, "TWO"), pending("w3", {3}, 0.7f, "BETTER")},
      words, used, results);
  EXPECT_EQ(output.text, "w0 w1 w2 BETTER w4 TWO");
  ASSERT_EQ(output.replacements.size(), 2u);
  EXPECT_EQ(output.replacements[0].originalWord, "w3");
  EXPECT_EQ(output.replacements[0].replacementWord, "BETTER");
  EXPECT_EQ(output.replacements[0].replacementScore, -1.0f);
  EXPECT_EQ(output.replacements[1].replacementWord, "TWO");
  EXPECT_TRUE(output.wasModified);
}

TEST(VocabularyRescorerTest, FormsCollectAliasesOfTermsWithTheSameText) {
  const Rescorer rescorer = rescorerFor(
      {spelled("Kubernetes", {{"K8s", "kube"}}), spelled("kubernetes", {{"k. 8 s", "Kube Ctl!"}})});
  const auto forms = rescorer.normalizedForms(rescorer.vocabulary().terms()[0]);
  const std::vector<Rescorer::NormalizedForm> expected = {
      {"kubernetes", 1}, {"k8s", 1}, {"kube", 1}, {"k 8 s", 3}, {"kube ctl", 2}};
  EXPECT_EQ(forms, expected);
  EXPECT_EQ(rescorer.vocabularyForms().size(), 5u);
}

TEST(VocabularyRescorerTest, CandidateLookupByTreeMatchesLinearScanOnTheseWords) {
  const std::vector<CustomVocabularyTerm> terms = {spelled("Kubernetes"), spelled("Grafana"),
                                                   spelled("Visual Studio Code"), spelled("Prometheus")};
  Rescorer::Options treeOptions;
  treeOptions.useBKTree = true;
  treeOptions.bkTree = BKTree(terms);
  const Rescorer tree = rescorerFor(terms, treeOptions);
  const std::vector<std::string> following = {"netes", "visual"};
  const auto found = tree.findCandidateTerms("cuber", following, 0.5f);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().term.text, "Kubernetes");
  EXPECT_EQ(found.front().spanLength, 2);
  for (std::size_t i = 1; i < found.size(); ++i) {
    EXPECT_TRUE(
        found[i - 1].similarity > found[i].similarity ||
        (found[i - 1].similarity == found[i].similarity && found[i - 1].spanLength >= found[i].spanLength));
  }
  EXPECT_TRUE(tree.findCandidateTerms("", following, 0.5f).empty());
}

}  // namespace
}  // namespace vocalframe::boosting
