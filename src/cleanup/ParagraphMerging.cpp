// Joins paragraphs that should not stand alone: a backward pass lets a paragraph join
// the one before it, a forward pass lets one take in the next, in up to three cycles.

#include <algorithm>

#include "cleanup/DeterministicParagraphSmoother.h"
#include "foundation/UnicodeText.h"

namespace tavrin::cleanup::DeterministicParagraphSmoother {

const Thresholds Thresholds::standard{.shortMaxWords = 12,
                                      .shortMaxCharacters = 80,
                                      .shortMaxSentences = 2,
                                      .continuationMaxWords = 18,
                                      .continuationMaxCharacters = 120,
                                      .continuationMaxSentences = 2,
                                      .leadInMaxWords = 8,
                                      .leadInMaxCharacters = 56,
                                      .previousParagraphMinWords = 30,
                                      .mergePronounLedFragments = false,
                                      .fragmentMaxWords = 5,
                                      .fragmentMaxCharacters = 40,
                                      .minimumSplitWords = 14,
                                      .maxMergeCycles = 3};

const Thresholds Thresholds::managedLocal{.shortMaxWords = 14,
                                          .shortMaxCharacters = 90,
                                          .shortMaxSentences = 2,
                                          .continuationMaxWords = 42,
                                          .continuationMaxCharacters = 280,
                                          .continuationMaxSentences = 3,
                                          .leadInMaxWords = 10,
                                          .leadInMaxCharacters = 70,
                                          .previousParagraphMinWords = 18,
                                          .mergePronounLedFragments = true,
                                          .fragmentMaxWords = 6,
                                          .fragmentMaxCharacters = 45,
                                          .minimumSplitWords = 14,
                                          .maxMergeCycles = 3};

const Thresholds& Thresholds::forProvider(std::optional<LLMProvider> provider) {
  return provider == LLMProvider::managedLocal ? managedLocal : standard;
}

namespace {

bool startsWithPronoun(std::string_view normalizedText) {
  for (std::string_view prefix : {"i ", "we ", "it ", "that ", "this "}) {
    if (normalizedText.starts_with(prefix)) return true;
  }
  return false;
}

std::string joinedParagraphs(std::string_view first, std::string_view second) {
  std::string out(foundation::trimmed(first));
  out.append(" ").append(foundation::trimmed(second));
  return out;
}

}  // namespace

bool isShort(const ParagraphInfo& info, const Thresholds& t) {
  return (info.wordCount <= t.shortMaxWords || info.characterCount <= t.shortMaxCharacters) &&
         info.sentenceCount <= t.shortMaxSentences;
}

MergeDecision backwardMergeDecision(const ParagraphInfo& current, const ParagraphInfo& previous,
                                    const Thresholds& t) {
  if (current.trimmed.empty()) return MergeDecision::keep;
  if (current.protectedKind || previous.protectedKind) {
    return current.wordCount > t.shortMaxWords && current.characterCount > t.shortMaxCharacters
               ? MergeDecision::keep
               : MergeDecision::keepProtected;
  }
  const MergeDecision ifShort = isShort(current, t) ? MergeDecision::merge : MergeDecision::keep;
  if (current.firstWordLowercased && isContinuationWord(*current.firstWordLowercased)) {
    const bool tooLong =
        current.wordCount > t.continuationMaxWords && current.characterCount > t.continuationMaxCharacters;
    const int64_t previousMinimum = std::max<int64_t>(10, t.previousParagraphMinWords / 2);
    if (current.sentenceCount <= t.continuationMaxSentences && !tooLong &&
        previous.wordCount >= previousMinimum) {
      return MergeDecision::merge;
    }
    return ifShort;
  }
  if (current.startsLowercase) return ifShort;
  if (t.mergePronounLedFragments && startsWithPronoun(current.normalizedText)) return ifShort;
  if (!isShort(current, t)) return MergeDecision::keep;
  return previous.wordCount < t.previousParagraphMinWords ? MergeDecision::keep : MergeDecision::merge;
}

MergeDecision forwardMergeDecision(const ParagraphInfo& current, const ParagraphInfo& next, bool isFirst,
                                   const Thresholds& t) {
  if (current.trimmed.empty()) return MergeDecision::keep;
  if (current.protectedKind || next.protectedKind) {
    return current.wordCount > t.fragmentMaxWords && current.characterCount > t.fragmentMaxCharacters
               ? MergeDecision::keep
               : MergeDecision::keepProtected;
  }
  if (isFirst && next.wordCount >= std::max<int64_t>(6, t.minimumSplitWords / 3) &&
      current.sentenceCount <= 1) {
    if (current.wordCount <= t.leadInMaxWords || current.characterCount <= t.leadInMaxCharacters) {
      return MergeDecision::merge;
    }
    if (current.firstWordLowercased && isContinuationWord(*current.firstWordLowercased) &&
        (current.wordCount <= t.shortMaxWords || current.characterCount <= t.shortMaxCharacters)) {
      return MergeDecision::merge;
    }
  }
  if ((current.wordCount <= t.fragmentMaxWords || current.characterCount <= t.fragmentMaxCharacters) &&
      current.sentenceCount <= 1) {
    return current.hasStrongTerminalPunctuation && !current.endsWithContinuationPunctuation
               ? MergeDecision::keep
               : MergeDecision::merge;
  }
  return MergeDecision::keep;
}

MergeOutcome mergeBackward(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  MergeOutcome outcome;
  if (paragraphs.size() < 2) {
    outcome.paragraphs = paragraphs;
    return outcome;
  }
  outcome.paragraphs.emplace_back(foundation::trimmed(paragraphs.front()));
  for (size_t i = 1; i < paragraphs.size(); ++i) {
    switch (backwardMergeDecision(analyzeParagraph(paragraphs[i]),
                                  analyzeParagraph(outcome.paragraphs.back()), t)) {
      case MergeDecision::merge:
        outcome.paragraphs.back() = joinedParagraphs(outcome.paragraphs.back(), paragraphs[i]);
        ++outcome.backwardMerges;
        break;
      case MergeDecision::keepProtected:
        ++outcome.protectedSkips;
        outcome.paragraphs.push_back(paragraphs[i]);
        break;
      case MergeDecision::keep:
        outcome.paragraphs.push_back(paragraphs[i]);
        break;
    }
  }
  return outcome;
}

MergeOutcome mergeForward(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  MergeOutcome outcome;
  if (paragraphs.size() < 2) {
    outcome.paragraphs = paragraphs;
    return outcome;
  }
  size_t i = 0;
  while (i < paragraphs.size()) {
    if (i + 1 < paragraphs.size()) {
      const MergeDecision decision = forwardMergeDecision(analyzeParagraph(paragraphs[i]),
                                                          analyzeParagraph(paragraphs[i + 1]), i == 0, t);
      if (decision == MergeDecision::merge) {
        outcome.paragraphs.push_back(joinedParagraphs(paragraphs[i], paragraphs[i + 1]));
        ++outcome.forwardMerges;
        i += 2;
        continue;
      }
      if (decision == MergeDecision::keepProtected) ++outcome.protectedSkips;
    }
    outcome.paragraphs.push_back(paragraphs[i]);
    ++i;
  }
  return outcome;
}

MergeOutcome mergeParagraphs(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  MergeOutcome total;
  total.paragraphs = paragraphs;
  for (int64_t cycle = 0; cycle < t.maxMergeCycles; ++cycle) {
    const MergeOutcome backward = mergeBackward(total.paragraphs, t);
    const MergeOutcome forward = mergeForward(backward.paragraphs, t);
    total.paragraphs = forward.paragraphs;
    total.backwardMerges += backward.backwardMerges;
    total.forwardMerges += forward.forwardMerges;
    total.protectedSkips += backward.protectedSkips + forward.protectedSkips;
    if (backward.backwardMerges + forward.forwardMerges == 0) break;
  }
  return total;
}

}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
