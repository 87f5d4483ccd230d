#include "speech/boosting/VocabularyRescorer.h"

#include <algorithm>
#include <cmath>

#include "foundation/UnicodeText.h"
#include "speech/boosting/ContextBiasingConstants.h"
#include "speech/boosting/RescoringSpans.h"
#include "speech/boosting/TermText.h"

namespace vocalframe::boosting {

namespace constants = ContextBiasingConstants;

namespace {

constexpr std::string_view kWordMark = "\xE2\x96\x81";  // U+2581

// White space other than line breaks off both ends.
std::string_view trimmedKeepingBreaks(std::string_view word) {
  const auto isBlank = [](char32_t c) {
    return tavrin::foundation::isWhitespace(c) && c != U'\n' && c != U'\v' && c != U'\f' && c != U'\r' &&
           c != U'\u0085' && c != U'\u2028' && c != U'\u2029';
  };
  const auto characters = text::scalarRanges(word);
  const auto first =
      std::find_if_not(characters.begin(), characters.end(), [&](auto& c) { return isBlank(c.value); });
  if (first == characters.end()) return {};
  const auto last =
      std::find_if_not(characters.rbegin(), characters.rend(), [&](auto& c) { return isBlank(c.value); });
  return word.substr(first->begin, last->end - first->begin);
}

std::string firstPiece(std::string_view phrase) {
  const auto pieces = text::words(phrase);
  return std::string(pieces.empty() ? phrase : pieces.front());
}

// Byte offsets of the first and one past the last letter, mark or digit.
std::optional<std::pair<std::size_t, std::size_t>> alphanumericBounds(std::string_view word) {
  const auto characters = text::scalarRanges(word);
  const auto isAlphanumeric = [](const text::Scalar& c) { return text::isLetterMarkOrNumber(c.value); };
  const auto first = std::find_if(characters.begin(), characters.end(), isAlphanumeric);
  if (first == characters.end()) return std::nullopt;
  const auto last = std::find_if(characters.rbegin(), characters.rend(), isAlphanumeric);
  return std::make_pair(first->begin, last->end);
}

}  // namespace

VocabularyRescorer::VocabularyRescorer(std::shared_ptr<const CustomVocabularyContext> vocabulary,
                                       std::shared_ptr<const CtcTokenizer> ctcTokenizer, Options options)
    : logger_("VocabularyRescorer"),
      vocabulary_(std::move(vocabulary)),
      ctcTokenizer_(std::move(ctcTokenizer)),
      options_(std::move(options)) {}

void VocabularyRescorer::trace(const std::string& line) const {
  if (options_.debugMode) logger_.debug(line);
}

RescoreOutput VocabularyRescorer::rescore(const std::string& transcript,
                                          const std::vector<asr::TokenTiming>& tokenTimings,
                                          const LogProbFrames& logProbs, double frameDuration, float cbw,
                                          double marginSeconds, float minSimilarity) {
  if (options_.useBKTree) {
    return rescoreWordCentric(transcript, tokenTimings, logProbs, frameDuration, cbw, marginSeconds,
                              minSimilarity);
  }
  return rescoreTermCentric(transcript, tokenTimings, logProbs, frameDuration, cbw, marginSeconds,
                            minSimilarity);
}

std::vector<VocabularyRescorer::WordTiming> VocabularyRescorer::buildWordTimings(
    const std::vector<asr::TokenTiming>& tokenTimings) {
  std::vector<WordTiming> words;
  WordTiming current;
  const auto close = [&] {
    const std::string_view word = trimmedKeepingBreaks(current.word);
    if (!word.empty()) words.push_back({std::string(word), current.startTime, current.endTime});
  };
  for (const asr::TokenTiming& timing : tokenTimings) {
    const std::string& token = timing.token;
    if (token.empty() || token == "<blank>" || token == "<pad>") continue;
    const bool startsWord = token.starts_with(kWordMark) || token.front() == ' ';
    if (startsWord) {
      close();
      current = {token.substr(token.front() == ' ' ? 1 : kWordMark.size()), timing.startTime, timing.endTime};
    } else if (!current.word.empty()) {
      current.word += token;
      current.endTime = timing.endTime;
    } else {
      current = {token, timing.startTime, timing.endTime};
    }
  }
  close();
  return words;
}

std::string VocabularyRescorer::normalize(std::string_view text) { return text::normalize(text); }

float VocabularyRescorer::similarity(std::string_view first, std::string_view second) {
  return text::similarity(first, second);
}

std::vector<VocabularyRescorer::NormalizedForm> VocabularyRescorer::normalizedForms(
    const CustomVocabularyTerm& term) const {
  std::vector<std::string> written{term.text};
  const auto addAliases = [&](const CustomVocabularyTerm& owner) {
    if (owner.aliases) written.insert(written.end(), owner.aliases->begin(), owner.aliases->end());
  };
  for (const CustomVocabularyTerm& other : vocabulary_->terms()) {
    if (other.textLowercased == term.textLowercased) addAliases(other);
  }
  addAliases(term);
  std::vector<NormalizedForm> forms;
  std::unordered_set<std::string> seen;
  for (const std::string& form : written) {
    std::string normalized = normalize(form);
    if (normalized.empty() || !seen.insert(normalized).second) continue;
    const int wordCount = static_cast<int>(text::words(normalized).size());
    forms.push_back({std::move(normalized), wordCount});
  }
  return forms;
}

std::unordered_set<std::string> VocabularyRescorer::vocabularyForms() const {
  std::unordered_set<std::string> forms;
  const auto add = [&](std::string_view written) {
    std::string normalized = normalize(written);
    if (!normalized.empty()) forms.insert(std::move(normalized));
  };
  for (const CustomVocabularyTerm& term : vocabulary_->terms()) {
    add(term.text);
    if (term.aliases) std::for_each(term.aliases->begin(), term.aliases->end(), add);
  }
  return forms;
}

float VocabularyRescorer::adjustThresholdForShortWord(std::string_view word, std::string_view term,
                                                      float similarity, float threshold) const {
  const std::size_t termLength = tavrin::foundation::graphemeCount(term);
  if (termLength == 0) return threshold;
  const std::size_t wordLength = tavrin::foundation::graphemeCount(word);
  const float ratio = static_cast<float>(wordLength) / static_cast<float>(termLength);
  if (ratio >= constants::shortWordRatio || wordLength > 4) return threshold;
  const float raised = std::max(threshold, constants::shortWordThresholdFloor);
  if (raised != threshold && similarity >= threshold) {
    trace("    [LENGTH] '" + std::string(word) + "' too short (ratio=" + spans::fixed(ratio, 2) +
          "), raising threshold to " + spans::fixed(raised, 2));
  }
  return raised;
}

std::string VocabularyRescorer::stopwordSpanMessage(const std::vector<std::string>& normalizedWords,
                                                    float threshold) {
  std::string span;
  for (const std::string& word : normalizedWords) span += (span.empty() ? "" : " ") + word;
  return "    [STOPWORD] span '" + span + "' contains stopword, raising threshold to " +
         spans::fixed(threshold, 2);
}

float VocabularyRescorer::effectiveCbw(float cbw, std::size_t tokenCount) const {
  const Config& config = options_.config;
  if (!config.useAdaptiveThresholds || config.referenceTokenCount <= 0 ||
      static_cast<std::size_t>(config.referenceTokenCount) >= tokenCount) {
    return cbw;
  }
  const double ratio = static_cast<double>(tokenCount) / config.referenceTokenCount;
  return static_cast<float>(cbw * (1.0 + constants::adaptiveCbwSlope * std::log2(ratio)));
}

std::string VocabularyRescorer::matchCase(std::string_view original, std::string_view replacement) {
  if (original.empty() || replacement.empty()) return std::string(replacement);
  const char32_t first = text::scalars(original).front();
  const std::u32string replacementCharacters = text::scalars(replacement);
  if (!text::isUppercase(first) || !text::isLowercase(replacementCharacters.front()))
    return std::string(replacement);
  std::string head;
  text::appendScalar(head, replacementCharacters.front());
  return tavrin::foundation::uppercased(head) + std::string(replacement.substr(head.size()));
}

std::string VocabularyRescorer::keepingAttachedPunctuation(std::string_view replacement,
                                                           std::string_view firstWord,
                                                           std::string_view lastWord) {
  const auto firstBounds = alphanumericBounds(firstWord);
  const auto lastBounds = alphanumericBounds(lastWord);
  const std::string_view prefix = firstBounds ? firstWord.substr(0, firstBounds->first) : firstWord;
  std::string_view suffix = lastBounds ? lastWord.substr(lastBounds->second) : lastWord;
  // A span of one word without letters or digits is kept once, not on both sides.
  if (!firstBounds && firstWord.data() == lastWord.data()) suffix = {};
  // Punctuation the term already has where the kept one meets it is written once:
  // "yahooo!," with the term "Yahoo!" gives "Yahoo!,".
  std::size_t before = prefix.size();
  while (before > 0 && !replacement.starts_with(prefix.substr(prefix.size() - before))) --before;
  std::size_t after = suffix.size();
  while (after > 0 && !replacement.ends_with(suffix.substr(0, after))) --after;
  std::string out(prefix.substr(0, prefix.size() - before));
  out += replacement;
  out += suffix.substr(after);
  return out;
}

VocabularyRescorer::CTCMatchResult VocabularyRescorer::compareCtcScores(const CTCMatchCandidate& candidate,
                                                                        const LogProbFrames& logProbs,
                                                                        double frameDuration, float cbw,
                                                                        double marginSeconds) const {
  const auto frameOf = [&](double seconds) { return static_cast<std::int64_t>(seconds / frameDuration); };
  const std::int64_t marginFrames = frameOf(marginSeconds);
  const std::int64_t lo = std::max<std::int64_t>(0, frameOf(candidate.spanStartTime) - marginFrames);
  const std::int64_t hi =
      std::min(frameOf(candidate.spanEndTime) + marginFrames, static_cast<std::int64_t>(logProbs.size()));
  const float termScore =
      CtcKeywordSearch::scoreKeywordInWindow(logProbs, candidate.vocabTokens, lo, hi).score;
  CTCMatchResult result{false, CtcKeywordSearch::negativeInfinity, termScore, candidate.vocabTerm, ""};
  if (!ctcTokenizer_) {
    trace("  [WARN] No tokenizer - skipping CTC comparison for '" + candidate.originalPhrase + "'");
    result.reason = "No tokenizer available";
    return result;
  }
  const std::vector<int> originalTokens = ctcTokenizer_->encode(candidate.originalPhrase);
  if (originalTokens.empty()) {
    trace("  [WARN] Empty tokens for '" + candidate.originalPhrase + "' - skipping");
    result.reason = "Empty tokens for original phrase";
    return result;
  }
  const float originalScore = CtcKeywordSearch::scoreKeywordInWindow(logProbs, originalTokens, lo, hi).score;
  const float effective = effectiveCbw(cbw, candidate.vocabTokens.size());
  const float boosted = termScore + effective;
  const bool multi = candidate.spanLength >= 2;
  result = {originalScore < boosted, originalScore, boosted,
            matchCase(firstPiece(candidate.originalPhrase), candidate.vocabTerm),
            std::string(multi ? "CTC-vs-CTC (multi-word)" : "CTC-vs-CTC") + ": '" + candidate.vocabTerm +
                "'=" + spans::fixed(boosted, 2) + " vs '" + candidate.originalPhrase +
                "'=" + spans::fixed(originalScore, 2)};
  if (options_.debugMode) {
    const std::string cbwText = options_.config.useAdaptiveThresholds
                                    ? "adaptive=" + spans::fixed(effective, 2) +
                                          " (base=" + spans::plain(cbw) +
                                          ", tokens=" + std::to_string(candidate.vocabTokens.size()) + ")"
                                    : spans::fixed(cbw, 2);
    trace("  " + std::string(multi ? "[MULTI] " : "") + "'" + candidate.originalPhrase + "' vs '" +
          candidate.vocabTerm + "' (sim=" + spans::fixed(candidate.similarity, 2) +
          ", span=" + std::to_string(candidate.spanLength) + ")");
    trace("    TDT span: [" + spans::fixed(candidate.spanStartTime, 2) + "-" +
          spans::fixed(candidate.spanEndTime, 2) + "s]");
    trace("    CTC('" + candidate.originalPhrase + "') = " + spans::fixed(originalScore, 2));
    trace("    CTC('" + candidate.vocabTerm + "') = " + spans::fixed(termScore, 2) + " + cbw=" + cbwText +
          " = " + spans::fixed(boosted, 2));
    trace(result.shouldReplace ? "    -> REPLACE (vocab > original)" : "    -> KEEP (vocab <= original)");
  }
  return result;
}

RescoreOutput VocabularyRescorer::applyPendingReplacements(std::vector<PendingReplacement> pending,
                                                           std::vector<WordTiming>& words,
                                                           std::set<int>& usedIndices,
                                                           std::vector<RescoringResult>& results) const {
  std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
    if (a.candidate.spanLength != b.candidate.spanLength)
      return a.candidate.spanLength < b.candidate.spanLength;
    return a.similarity > b.similarity;
  });
  for (const PendingReplacement& replacement : pending) {
    const std::vector<int>& span = replacement.candidate.spanIndices;
    if (std::any_of(span.begin(), span.end(), [&](int i) { return usedIndices.contains(i); })) continue;
    const auto& phrase = text::words(replacement.candidate.originalPhrase);
    const std::string_view firstWord = phrase.empty() ? std::string_view() : phrase.front();
    const std::string_view lastWord = phrase.empty() ? std::string_view() : phrase.back();
    words[static_cast<std::size_t>(span.front())].word =
        keepingAttachedPunctuation(replacement.result.replacement, firstWord, lastWord);
    for (std::size_t k = 1; k < span.size(); ++k) words[static_cast<std::size_t>(span[k])].word.clear();
    usedIndices.insert(span.begin(), span.end());
    results.push_back({.replacementWord = replacement.result.replacement,
                       .shouldReplace = true,
                       .originalWord = replacement.candidate.originalPhrase,
                       .originalScore = replacement.result.originalScore,
                       .replacementScore = replacement.result.boostedVocabScore,
                       .reason = replacement.result.reason});
  }
  RescoreOutput output;
  for (const WordTiming& word : words) {
    if (word.word.empty()) continue;
    if (!output.text.empty()) output.text += ' ';
    output.text += word.word;
  }
  output.replacements = results;
  output.wasModified = !results.empty();
  trace("Final: " + output.text);
  trace("Replacements: " + std::to_string(results.size()));
  trace(std::string(43, '='));
  return output;
}

}  // namespace vocalframe::boosting
