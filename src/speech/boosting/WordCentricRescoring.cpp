#include <algorithm>
#include <cmath>

#include "foundation/UnicodeText.h"
#include "speech/boosting/ContextBiasingConstants.h"
#include "speech/boosting/RescoringSpans.h"
#include "speech/boosting/VocabularyRescorer.h"

namespace vocalframe::boosting {

namespace constants = ContextBiasingConstants;
using tavrin::foundation::graphemeCount;

namespace {

// √(shorter ÷ longer) of the two texts' lengths in characters.
float lengthPenalty(std::string_view first, std::string_view second) {
  const auto a = static_cast<float>(graphemeCount(first));
  const auto b = static_cast<float>(graphemeCount(second));
  const float longer = std::max(a, b);
  return longer == 0 ? 1.0f : std::sqrt(std::min(a, b) / longer);
}

std::string joinedPhrase(std::string_view word, const std::vector<std::string>& following, std::size_t count,
                         std::string_view separator) {
  std::string phrase(word);
  for (std::size_t k = 0; k < count; ++k) phrase += std::string(separator) + following[k];
  return phrase;
}

std::int64_t tolerance(std::int64_t cap, float minSimilarity, std::size_t length) {
  return std::min(cap, static_cast<std::int64_t>((1.0f - minSimilarity) * static_cast<float>(length)));
}

}  // namespace

std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::findCandidateTerms(
    std::string_view word, const std::vector<std::string>& followingWords, float minSimilarity) const {
  if (word.empty()) return {};
  std::vector<CandidateMatch> candidates =
      options_.useBKTree && options_.bkTree
          ? treeCandidates(*options_.bkTree, word, followingWords, minSimilarity)
          : linearCandidates(word, followingWords, minSimilarity);
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    return a.spanLength > b.spanLength;
  });
  return candidates;
}

std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::linearCandidates(
    std::string_view word, const std::vector<std::string>& following, float minSimilarity) const {
  std::vector<CandidateMatch> candidates;
  const auto consider = [&](const CustomVocabularyTerm& term, float value, int spanLength) {
    if (value >= minSimilarity) candidates.push_back({term, value, spanLength});
  };
  for (const CustomVocabularyTerm& term : vocabulary_->terms()) {
    const std::string t = normalize(term.text);
    if (t.empty()) continue;
    if (t.find(' ') == std::string::npos) {
      consider(term, similarity(word, t), 1);
      if (following.empty()) continue;
      const std::string two = joinedPhrase(word, following, 1, "");
      consider(term, similarity(two, t) * lengthPenalty(two, t), 2);
      if (following.size() < 2) continue;
      const std::string three = joinedPhrase(word, following, 2, "");
      if (graphemeCount(three) > 5) consider(term, similarity(three, t) * lengthPenalty(three, t), 3);
    } else if (!following.empty()) {
      for (std::size_t L = 2; L <= std::min<std::size_t>(following.size() + 1, 4); ++L) {
        consider(term, similarity(joinedPhrase(word, following, L - 1, " "), t), static_cast<int>(L));
      }
    }
  }
  return candidates;
}

std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::treeCandidates(
    const BKTree& tree, std::string_view word, const std::vector<std::string>& following,
    float minSimilarity) const {
  std::vector<CandidateMatch> candidates;
  const std::int64_t cap = options_.bkTreeMaxDistance;
  const auto search = [&](const std::string& query, std::int64_t maxDistance, int spanLength,
                          bool penalised) {
    for (const BKTree::SearchResult& hit : tree.search(query, maxDistance)) {
      float value = similarity(query, hit.normalizedText);
      if (penalised) value *= lengthPenalty(query, hit.normalizedText);
      if (value >= minSimilarity) candidates.push_back({hit.term, value, spanLength});
    }
  };
  const std::string single(word);
  search(single, tolerance(cap, minSimilarity, std::max<std::size_t>(graphemeCount(single), 3)), 1, false);
  if (following.empty()) return candidates;
  const std::string two = joinedPhrase(word, following, 1, "");
  search(two, tolerance(cap, minSimilarity, std::max<std::size_t>(graphemeCount(two), 3)), 2, true);
  if (following.size() >= 2) {
    const std::string three = joinedPhrase(word, following, 2, "");
    if (graphemeCount(three) > 5) search(three, tolerance(cap, minSimilarity, graphemeCount(three)), 3, true);
  }
  for (std::size_t L = 2; L <= std::min<std::size_t>(following.size() + 1, 4); ++L) {
    const std::string phrase = joinedPhrase(word, following, L - 1, " ");
    search(phrase, tolerance(cap + 1, minSimilarity, std::max<std::size_t>(graphemeCount(phrase), 3)),
           static_cast<int>(L), false);
  }
  return candidates;
}

RescoreOutput VocabularyRescorer::rescoreWordCentric(const std::string& transcript,
                                                     const std::vector<asr::TokenTiming>& tokenTimings,
                                                     const LogProbFrames& logProbs, double frameDuration,
                                                     float cbw, double marginSeconds, float minSimilarity) {
  auto started =
      beginSearch("Word-Centric", tokenTimings, logProbs, frameDuration, cbw, marginSeconds, minSimilarity);
  if (!started) return {transcript, {}, false};
  SearchState& state = *started;
  trace(options_.useBKTree ? "Mode: BK-tree O(W \xC3\x97 log V)" : "Mode: Linear scan O(W \xC3\x97 V)");
  const Acoustics acoustics{logProbs, frameDuration, cbw, marginSeconds};
  for (std::size_t i = 0; i < state.normWords.size(); ++i) {
    if (!state.normWords[i].empty()) searchWord(i, state.normWords, minSimilarity, acoustics, state);
  }
  return finish(state);
}

void VocabularyRescorer::searchWord(std::size_t i, const std::vector<std::string>& normWords,
                                    float minSimilarity, const Acoustics& acoustics,
                                    SearchState& state) const {
  std::vector<std::string> following;
  for (std::size_t k = i + 1; k < normWords.size() && k <= i + 3 && !normWords[k].empty(); ++k) {
    following.push_back(normWords[k]);
  }
  const std::vector<CandidateMatch> candidates = findCandidateTerms(normWords[i], following, minSimilarity);
  if (candidates.empty()) return;
  if (options_.debugMode) {
    std::string listed;
    for (std::size_t k = 0; k < std::min<std::size_t>(candidates.size(), 5); ++k) {
      listed += (k ? ", " : "") + candidates[k].term.text +
                "(sim=" + spans::fixed(candidates[k].similarity, 2) +
                ", span=" + std::to_string(candidates[k].spanLength) + ")";
    }
    trace("  '" + state.words[i].word + "' -> " + std::to_string(candidates.size()) +
          " candidates: " + listed);
  }
  const float multiThreshold = std::max(minSimilarity, constants::multiWordSimilarityFloor);
  const float shortThreshold = std::max(minSimilarity, constants::shortWordThresholdFloor);
  for (const CandidateMatch& match : candidates) {
    const CustomVocabularyTerm& term = match.term;
    const auto L = static_cast<std::size_t>(match.spanLength);
    const auto& tokens = term.searchTokenIds();
    const auto termLength = graphemeCount(term.text);
    if (static_cast<std::int64_t>(termLength) < vocabulary_->minTermLength() || !tokens || tokens->empty())
      continue;
    std::vector<std::string> spanWords(normWords.begin() + static_cast<std::ptrdiff_t>(i),
                                       normWords.begin() + static_cast<std::ptrdiff_t>(i + L));
    std::string phrase = spans::written(state.words, i, L);
    const std::string normSpan =
        joinedPhrase(spanWords.front(), {spanWords.begin() + 1, spanWords.end()}, L - 1, " ");
    if (normSpan == normalize(term.text)) continue;
    if (state.allForms.contains(normSpan)) {
      const auto own = normalizedForms(term);
      if (std::none_of(own.begin(), own.end(),
                       [&](const auto& form) { return form.normalized == normSpan; })) {
        trace("  Skipping '" + term.text + "': phrase '" + phrase + "' matches another vocab term");
        continue;
      }
    }
    float threshold = L == 1 ? minSimilarity : multiThreshold;
    if (L == 1) {
      const auto wordLength = graphemeCount(normWords[i]);
      if (wordLength < 5 &&
          static_cast<float>(wordLength) / static_cast<float>(termLength) < constants::shortWordRatio) {
        if (options_.debugMode && match.similarity >= minSimilarity && shortThreshold != threshold) {
          trace("    [LENGTH] '" + normWords[i] + "' too short (ratio=" +
                spans::fixed(static_cast<double>(wordLength) / static_cast<double>(termLength), 2) +
                "), raising threshold to " + spans::fixed(shortThreshold, 2));
        }
        threshold = shortThreshold;
      }
      if (isStopword(normWords[i])) {
        trace("    [STOPWORD] '" + normWords[i] + "' is a stopword, skipping replacement with '" + term.text +
              "'");
        continue;
      }
    } else if (std::any_of(spanWords.begin(), spanWords.end(), [](const auto& w) { return isStopword(w); })) {
      threshold = std::max(threshold, constants::stopwordThresholdFloor);
      trace(stopwordSpanMessage(spanWords, threshold));
    }
    if (match.similarity < threshold) continue;
    proposeIfBetter(spans::candidate(state.words, i, L, std::move(phrase), term, *tokens, match.similarity),
                    acoustics, state);
  }
}

}  // namespace vocalframe::boosting
