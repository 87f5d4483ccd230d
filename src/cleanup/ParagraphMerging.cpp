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

namespace {

// A paragraph with its analysis, made when first needed and kept while the paragraph is
// unchanged, so that each merge cycle analyses only paragraphs that were just merged. A
// neighbour's decision reads only the word count and protected kind, which a merged
// paragraph gives without a full analysis.
class Paragraph {
 public:
  explicit Paragraph(std::string text) : text_(std::move(text)), words_(wordCount(text_)) {}

  const std::string& text() const { return text_; }
  std::string& trimText() {
    text_ = std::string(foundation::trimmed(text_));
    return text_;
  }

  const ParagraphInfo& info() {
    if (!info_) {
      info_ = analyzeParagraph(text_);
      kind_ = info_->protectedKind;
    }
    return *info_;
  }

  // What a decision about the paragraph beside this one reads of it.
  ParagraphInfo asNeighbour() {
    if (!kind_) {
      // Beyond twelve words only a few kinds remain possible; they are found without
      // reading the whole of a long merged paragraph again.
      kind_ = words_ > 12 ? protectedKindOfLongParagraph(foundation::trimmed(text_), words_)
                          : info().protectedKind;
    }
    ParagraphInfo neighbour;
    neighbour.wordCount = words_;
    neighbour.protectedKind = *kind_;
    return neighbour;
  }

  // Appends `next` as joinedParagraphs would, in place.
  void append(const Paragraph& next) {
    trimText().append(" ").append(foundation::trimmed(next.text_));
    words_ += next.words_;
    info_.reset();
    kind_.reset();
  }

 private:
  std::string text_;
  int64_t words_ = 0;
  std::optional<ParagraphInfo> info_;
  std::optional<std::optional<ProtectedParagraphKind>> kind_;
};

struct Merged {
  std::vector<Paragraph> paragraphs;
  int64_t backwardMerges = 0;
  int64_t forwardMerges = 0;
  int64_t protectedSkips = 0;
};

std::vector<Paragraph> paragraphsOf(const std::vector<std::string>& texts) {
  std::vector<Paragraph> paragraphs;
  paragraphs.reserve(texts.size());
  for (const std::string& text : texts) paragraphs.emplace_back(text);
  return paragraphs;
}

MergeOutcome outcomeOf(Merged merged) {
  MergeOutcome outcome{{}, merged.backwardMerges, merged.forwardMerges, merged.protectedSkips};
  outcome.paragraphs.reserve(merged.paragraphs.size());
  for (const Paragraph& paragraph : merged.paragraphs) outcome.paragraphs.push_back(paragraph.text());
  return outcome;
}

Merged mergeBackward(std::vector<Paragraph> paragraphs, const Thresholds& t) {
  Merged outcome;
  if (paragraphs.size() < 2) {
    outcome.paragraphs = std::move(paragraphs);
    return outcome;
  }
  outcome.paragraphs.push_back(std::move(paragraphs.front()));
  outcome.paragraphs.back().trimText();
  for (size_t i = 1; i < paragraphs.size(); ++i) {
    switch (backwardMergeDecision(paragraphs[i].info(), outcome.paragraphs.back().asNeighbour(), t)) {
      case MergeDecision::merge:
        outcome.paragraphs.back().append(paragraphs[i]);
        ++outcome.backwardMerges;
        break;
      case MergeDecision::keepProtected:
        ++outcome.protectedSkips;
        outcome.paragraphs.push_back(std::move(paragraphs[i]));
        break;
      case MergeDecision::keep:
        outcome.paragraphs.push_back(std::move(paragraphs[i]));
        break;
    }
  }
  return outcome;
}

Merged mergeForward(std::vector<Paragraph> paragraphs, const Thresholds& t) {
  Merged outcome;
  if (paragraphs.size() < 2) {
    outcome.paragraphs = std::move(paragraphs);
    return outcome;
  }
  size_t i = 0;
  while (i < paragraphs.size()) {
    if (i + 1 < paragraphs.size()) {
      const MergeDecision decision =
          forwardMergeDecision(paragraphs[i].info(), paragraphs[i + 1].asNeighbour(), i == 0, t);
      if (decision == MergeDecision::merge) {
        outcome.paragraphs.push_back(std::move(paragraphs[i]));
        outcome.paragraphs.back().append(paragraphs[i + 1]);
        ++outcome.forwardMerges;
        i += 2;
        continue;
      }
      if (decision == MergeDecision::keepProtected) ++outcome.protectedSkips;
    }
    outcome.paragraphs.push_back(std::move(paragraphs[i]));
    ++i;
  }
  return outcome;
}

}  // namespace

MergeOutcome mergeBackward(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  return outcomeOf(mergeBackward(paragraphsOf(paragraphs), t));
}

MergeOutcome mergeForward(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  return outcomeOf(mergeForward(paragraphsOf(paragraphs), t));
}

MergeOutcome mergeParagraphs(const std::vector<std::string>& paragraphs, const Thresholds& t) {
  Merged total;
  total.paragraphs = paragraphsOf(paragraphs);
  for (int64_t cycle = 0; cycle < t.maxMergeCycles; ++cycle) {
    Merged backward = mergeBackward(std::move(total.paragraphs), t);
    Merged forward = mergeForward(std::move(backward.paragraphs), t);
    total.paragraphs = std::move(forward.paragraphs);
    total.backwardMerges += backward.backwardMerges;
    total.forwardMerges += forward.forwardMerges;
    total.protectedSkips += backward.protectedSkips + forward.protectedSkips;
    if (backward.backwardMerges + forward.forwardMerges == 0) break;
  }
  return outcomeOf(std::move(total));
}

}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
