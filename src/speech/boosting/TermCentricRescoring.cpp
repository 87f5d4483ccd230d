#include <algorithm>

#include "foundation/UnicodeText.h"
#include "speech/boosting/ContextBiasingConstants.h"
#include "speech/boosting/RescoringSpans.h"
#include "speech/boosting/TermText.h"
#include "speech/boosting/VocabularyRescorer.h"

namespace vocalframe::boosting {

namespace constants = ContextBiasingConstants;

namespace {

float peakSimilarity(std::string_view text, const std::vector<VocabularyRescorer::NormalizedForm>& forms) {
  float peak = 0;
  for (const auto& form : forms) peak = std::max(peak, VocabularyRescorer::similarity(text, form.normalized));
  return peak;
}

bool anyFormReaches(std::string_view text, const std::vector<VocabularyRescorer::NormalizedForm>& forms,
                    float level) {
  return std::any_of(forms.begin(), forms.end(), [&](const auto& form) {
    return VocabularyRescorer::similarity(text, form.normalized) >= level;
  });
}

std::unordered_set<std::string> formTexts(const std::vector<VocabularyRescorer::NormalizedForm>& forms) {
  std::unordered_set<std::string> texts;
  for (const auto& form : forms) texts.insert(form.normalized);
  return texts;
}

}  // namespace

void VocabularyRescorer::traceSetUp(std::string_view mode, std::size_t words, const LogProbFrames& logProbs,
                                    double frameDuration, float cbw, double marginSeconds,
                                    float minSimilarity) const {
  if (!options_.debugMode) return;
  trace("=== VocabularyRescorer (Constrained CTC - " + std::string(mode) + ") ===");
  std::string counts = "Words: " + std::to_string(words) + ", Frames: " + std::to_string(logProbs.size());
  if (mode == "Word-Centric") counts += ", Vocab: " + std::to_string(vocabulary_->termCount());
  trace(counts);
  trace("Frame duration: " + spans::fixed(frameDuration, 4) + "s");
  trace("CBW: " + spans::plain(cbw) + ", Margin: " + spans::plain(marginSeconds) +
        "s, MinSimilarity: " + spans::plain(minSimilarity));
}

void VocabularyRescorer::proposeIfBetter(CTCMatchCandidate candidate, const Acoustics& acoustics,
                                         SearchState& state) const {
  CTCMatchResult result = compareCtcScores(candidate, acoustics.logProbs, acoustics.frameDuration,
                                           acoustics.cbw, acoustics.marginSeconds);
  if (!result.shouldReplace) return;
  const float similarity = candidate.similarity;
  state.pending.push_back({std::move(candidate), std::move(result), similarity});
}

RescoreOutput VocabularyRescorer::finish(SearchState& state) const {
  std::set<int> usedIndices;
  std::vector<RescoringResult> results;
  return applyPendingReplacements(std::move(state.pending), state.words, usedIndices, results);
}

std::optional<VocabularyRescorer::SearchState> VocabularyRescorer::beginSearch(
    std::string_view mode, const std::vector<asr::TokenTiming>& tokenTimings, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
  SearchState state{buildWordTimings(tokenTimings), {}, {}, {}};
  if (state.words.empty() || logProbs.empty()) return std::nullopt;
  for (const WordTiming& word : state.words) state.normWords.push_back(normalize(word.word));
  traceSetUp(mode, state.words.size(), logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
  state.allForms = vocabularyForms();
  return state;
}

RescoreOutput VocabularyRescorer::rescoreTermCentric(const std::string& transcript,
                                                     const std::vector<asr::TokenTiming>& tokenTimings,
                                                     const LogProbFrames& logProbs, double frameDuration,
                                                     float cbw, double marginSeconds, float minSimilarity) {
  auto started =
      beginSearch("Term-Centric", tokenTimings, logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
  if (!started) return {transcript, {}, false};
  SearchState& state = *started;
  const Acoustics acoustics{logProbs, frameDuration, cbw, marginSeconds};
  for (const CustomVocabularyTerm& term : vocabulary_->terms())
    searchTerm(term, minSimilarity, acoustics, state);
  return finish(state);
}

void VocabularyRescorer::searchTerm(const CustomVocabularyTerm& term, float minSimilarity,
                                    const Acoustics& acoustics, SearchState& state) const {
  const auto length = static_cast<std::int64_t>(tavrin::foundation::graphemeCount(term.text));
  if (length < vocabulary_->minTermLength()) {
    trace("  Skipping '" + term.text + "': too short (" + std::to_string(length) + " < " +
          std::to_string(vocabulary_->minTermLength()) + " chars)");
    return;
  }
  const auto& tokens = term.searchTokenIds();
  if (!tokens || tokens->empty()) return;
  const std::vector<NormalizedForm> forms = normalizedForms(term);
  std::vector<NormalizedForm> multiForms;
  std::vector<NormalizedForm> singleForms;
  for (const NormalizedForm& form : forms) (form.wordCount >= 2 ? multiForms : singleForms).push_back(form);
  if (!multiForms.empty()) searchMultiWordSpans(term, multiForms, *tokens, minSimilarity, acoustics, state);
  if (!singleForms.empty()) searchSingleWords(term, singleForms, *tokens, minSimilarity, acoustics, state);
}

void VocabularyRescorer::searchMultiWordSpans(const CustomVocabularyTerm& term,
                                              const std::vector<NormalizedForm>& multiForms,
                                              const std::vector<int>& tokens, float minSimilarity,
                                              const Acoustics& acoustics, SearchState& state) const {
  const auto [fewest, most] =
      std::minmax_element(multiForms.begin(), multiForms.end(),
                          [](const auto& a, const auto& b) { return a.wordCount < b.wordCount; });
  const std::size_t lo = static_cast<std::size_t>(std::max(fewest->wordCount, 2));
  const std::size_t hi = static_cast<std::size_t>(std::min(most->wordCount + 1, 4));
  const std::size_t n = state.words.size();
  if (lo > hi || n < lo) return;
  const std::string termNorm = normalize(term.text);
  const auto termForms = formTexts(normalizedForms(term));
  const float threshold = std::max(minSimilarity, constants::multiWordSimilarityFloor);
  for (std::size_t L = lo; L <= std::min(hi, n); ++L) {
    for (std::size_t s = 0; s + L <= n; ++s) {
      std::string phrase = spans::written(state.words, s, L);
      const std::string normPhrase = normalize(phrase);
      if (normPhrase.empty() || normPhrase == termNorm) continue;
      const float peak = peakSimilarity(normPhrase, multiForms);
      if (state.allForms.contains(normPhrase) && !termForms.contains(normPhrase)) {
        trace("  [MULTI] Skipping '" + term.text + "': phrase '" + phrase + "' matches another vocab term");
        continue;
      }
      if (peak < threshold) continue;
      proposeIfBetter(spans::candidate(state.words, s, L, std::move(phrase), term, tokens, peak), acoustics,
                      state);
    }
  }
}

void VocabularyRescorer::searchSingleWords(const CustomVocabularyTerm& term,
                                           const std::vector<NormalizedForm>& singleForms,
                                           const std::vector<int>& tokens, float minSimilarity,
                                           const Acoustics& acoustics, SearchState& state) const {
  const std::string termNorm = normalize(term.text);
  const auto termForms = formTexts(normalizedForms(term));
  const std::size_t termLength = tavrin::foundation::graphemeCount(term.text);
  const float multiThreshold = std::max(minSimilarity, constants::multiWordSimilarityFloor);
  const std::vector<WordTiming>& words = state.words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& normWord = state.normWords[i];
    if (normWord.empty() || normWord == termNorm) continue;
    if (state.allForms.contains(normWord) && !termForms.contains(normWord)) {
      trace("  Skipping '" + term.text + "': word '" + words[i].word + "' matches another vocab term");
      continue;
    }
    float peak = peakSimilarity(normWord, singleForms);
    std::size_t span = 1;
    const std::string next1 = i + 1 < words.size() ? state.normWords[i + 1] : "";
    const std::string next2 = i + 2 < words.size() ? state.normWords[i + 2] : "";
    const auto tryJoined = [&](const std::string& joined, std::size_t length) {
      for (const auto& form : singleForms) {
        const float value = similarity(joined, form.normalized);
        if (value > peak) {
          peak = value;
          span = length;
        }
      }
    };
    if (!next1.empty() && termLength >= 4 &&
        !anyFormReaches(next1, singleForms, constants::neighbourBlockSimilarity)) {
      tryJoined(normWord + next1, 2);
      if (!next2.empty() && termLength >= 8 &&
          !anyFormReaches(next2, singleForms, constants::neighbourBlockSimilarity)) {
        tryJoined(normWord + next1 + next2, 3);
      }
    }
    float threshold = span == 1 ? minSimilarity : multiThreshold;
    if (span == 1) {
      threshold = adjustThresholdForShortWord(normWord, term.text, peak, threshold);
      if (isStopword(normWord)) {
        trace("    [STOPWORD] '" + normWord + "' is a stopword, skipping replacement with '" + term.text +
              "'");
        continue;
      }
    } else {
      std::vector<std::string> spanWords;
      for (std::size_t k = i; k < i + span; ++k) spanWords.push_back(state.normWords[k]);
      if (std::any_of(spanWords.begin(), spanWords.end(), [](const auto& w) { return isStopword(w); })) {
        threshold = std::max(threshold, constants::stopwordThresholdFloor);
        trace(stopwordSpanMessage(spanWords, threshold));
      }
    }
    if (peak < threshold) continue;
    proposeIfBetter(spans::candidate(words, i, span, spans::written(words, i, span), term, tokens, peak),
                    acoustics, state);
  }
}

}  // namespace vocalframe::boosting
