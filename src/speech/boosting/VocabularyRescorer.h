#pragma once
// Decides span by span whether a vocabulary term explains the audio better than
// the words the recogniser wrote, and writes the term in their place: the span must
// look like the term in writing, and the term's CTC tokens must outscore the
// written words' tokens within the span's time window once the context-biasing
// weight (cbw) is added. Two searches share this core: term-centric (each term
// looked for in the transcript) and word-centric (candidate terms looked up for
// each word, optionally through a BK-tree). An immutable value without locks: any
// thread; rescoring never runs a model and never fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "speech/asr/VocabularyBoosting.h"
#include "speech/boosting/BKTree.h"
#include "speech/boosting/CtcKeywordSearch.h"
#include "speech/boosting/CtcTokenizer.h"
#include "speech/boosting/CustomVocabulary.h"
#include "speech/foundation/AppLogger.h"

namespace vocalframe::boosting {

using RescoreOutput = asr::RescoreOutput;
using RescoringResult = asr::RescoringResult;

class VocabularyRescorer final : public asr::VocabularyRescorer {
 public:
  using Config = asr::RescorerConfig;

  struct WordTiming {
    std::string word;  // as written, punctuation attached
    double startTime = 0;
    double endTime = 0;
    bool operator==(const WordTiming&) const = default;
  };
  struct NormalizedForm {
    std::string normalized;
    int wordCount = 0;
    bool operator==(const NormalizedForm&) const = default;
  };
  struct CTCMatchCandidate {
    std::string originalPhrase;
    std::string vocabTerm;
    std::vector<int> vocabTokens;
    float similarity = 0;
    int spanLength = 0;
    std::vector<int> spanIndices;
    double spanStartTime = 0;
    double spanEndTime = 0;
  };
  struct CTCMatchResult {
    bool shouldReplace = false;
    float originalScore = CtcKeywordSearch::negativeInfinity;
    float boostedVocabScore = 0;
    std::string replacement;
    std::string reason;
  };
  struct PendingReplacement {
    CTCMatchCandidate candidate;
    CTCMatchResult result;
    float similarity = 0;
  };
  struct CandidateMatch {
    CustomVocabularyTerm term;
    float similarity = 0;
    int spanLength = 0;
  };
  struct Options {
    bool debugMode = false;
    bool useBKTree = false;
    std::optional<BKTree> bkTree;
    int bkTreeMaxDistance = 3;
    Config config;
  };

  VocabularyRescorer(std::shared_ptr<const CustomVocabularyContext> vocabulary,
                     std::shared_ptr<const CtcTokenizer> ctcTokenizer, Options options);

  bool useBKTree() const override { return options_.useBKTree; }
  const CustomVocabularyContext& vocabulary() const { return *vocabulary_; }

  // Arguments of every search: the decoded text, its token timings, the CTC
  // log-probability frames, the frame duration (s), cbw, the margin (s) around a span
  // and the similarity floor.
  RescoreOutput rescoreTermCentric(const std::string& transcript,
                                   const std::vector<asr::TokenTiming>& tokenTimings,
                                   const LogProbFrames& logProbs, double frameDuration, float cbw,
                                   double marginSeconds, float minSimilarity) override;
  RescoreOutput rescoreWordCentric(const std::string& transcript,
                                   const std::vector<asr::TokenTiming>& tokenTimings,
                                   const LogProbFrames& logProbs, double frameDuration, float cbw,
                                   double marginSeconds, float minSimilarity) override;
  // Word-centric when `useBKTree` is set, else term-centric.
  RescoreOutput rescore(const std::string& transcript, const std::vector<asr::TokenTiming>& tokenTimings,
                        const LogProbFrames& logProbs, double frameDuration, float cbw, double marginSeconds,
                        float minSimilarity);
  // Candidate terms for a normalised word and up to three following normalised
  // words, best similarity first, longer span first among equals.
  std::vector<CandidateMatch> findCandidateTerms(std::string_view word,
                                                 const std::vector<std::string>& followingWords,
                                                 float minSimilarity) const;

  // ---- The shared steps ----
  static std::vector<WordTiming> buildWordTimings(const std::vector<asr::TokenTiming>& tokenTimings);
  static std::string normalize(std::string_view text);
  static float similarity(std::string_view first, std::string_view second);
  static bool isStopword(std::string_view normalizedWord);
  static std::string stopwordSpanMessage(const std::vector<std::string>& normalizedWords, float threshold);
  // The first letter upper-cased when the original starts upper-case and the
  // replacement lower-case; otherwise the replacement unchanged.
  static std::string matchCase(std::string_view original, std::string_view replacement);
  // The replacement with the punctuation before the first letter or digit of the
  // span's first word and after the last one of its last word kept around it; what
  // the replacement already begins or ends with is not written twice.
  static std::string keepingAttachedPunctuation(std::string_view replacement, std::string_view firstWord,
                                                std::string_view lastWord);

  std::vector<NormalizedForm> normalizedForms(const CustomVocabularyTerm& term) const;
  std::unordered_set<std::string> vocabularyForms() const;
  float adjustThresholdForShortWord(std::string_view word, std::string_view term, float similarity,
                                    float threshold) const;
  float effectiveCbw(float cbw, std::size_t tokenCount) const;
  CTCMatchResult compareCtcScores(const CTCMatchCandidate& candidate, const LogProbFrames& logProbs,
                                  double frameDuration, float cbw, double marginSeconds) const;
  RescoreOutput applyPendingReplacements(std::vector<PendingReplacement> pending,
                                         std::vector<WordTiming>& words, std::set<int>& usedIndices,
                                         std::vector<RescoringResult>& results) const;

 private:
  void trace(const std::string& line) const;
  void traceSetUp(std::string_view mode, std::size_t words, const LogProbFrames& logProbs,
                  double frameDuration, float cbw, double marginSeconds, float minSimilarity) const;
  std::vector<CandidateMatch> linearCandidates(std::string_view word,
                                               const std::vector<std::string>& following,
                                               float minSimilarity) const;
  std::vector<CandidateMatch> treeCandidates(const BKTree& tree, std::string_view word,
                                             const std::vector<std::string>& following,
                                             float minSimilarity) const;
  // The acoustic arguments of one rescoring call.
  struct Acoustics {
    const LogProbFrames& logProbs;
    double frameDuration;
    float cbw;
    double marginSeconds;
  };
  struct SearchState {
    std::vector<WordTiming> words;
    std::vector<std::string> normWords;  // the normalisation of each word
    std::unordered_set<std::string> allForms;
    std::vector<PendingReplacement> pending;
  };
  void proposeIfBetter(CTCMatchCandidate candidate, const Acoustics& acoustics, SearchState& state) const;
  void searchTerm(const CustomVocabularyTerm& term, float minSimilarity, const Acoustics& acoustics,
                  SearchState& state) const;
  void searchMultiWordSpans(const CustomVocabularyTerm& term, const std::vector<NormalizedForm>& multiForms,
                            const std::vector<int>& tokens, float minSimilarity, const Acoustics& acoustics,
                            SearchState& state) const;
  void searchSingleWords(const CustomVocabularyTerm& term, const std::vector<NormalizedForm>& singleForms,
                         const std::vector<int>& tokens, float minSimilarity, const Acoustics& acoustics,
                         SearchState& state) const;
  void searchWord(std::size_t index, const std::vector<std::string>& normWords, float minSimilarity,
                  const Acoustics& acoustics, SearchState& state) const;
  RescoreOutput finish(SearchState& state) const;
  // The words and forms a search starts from; none when there is nothing to rescore.
  std::optional<SearchState> beginSearch(std::string_view mode,
                                         const std::vector<asr::TokenTiming>& tokenTimings,
                                         const LogProbFrames& logProbs, double frameDuration, float cbw,
                                         double marginSeconds, float minSimilarity) const;

  foundation::AppLogger logger_;
  std::shared_ptr<const CustomVocabularyContext> vocabulary_;
  std::shared_ptr<const CtcTokenizer> ctcTokenizer_;
  Options options_;
};

}  // namespace vocalframe::boosting
