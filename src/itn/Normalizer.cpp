#include "itn/Normalizer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "itn/CustomRules.h"
#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/Date.h"
#include "itn/taggers/Decimal.h"
#include "itn/taggers/Electronic.h"
#include "itn/taggers/Measure.h"
#include "itn/taggers/Money.h"
#include "itn/taggers/Ordinal.h"
#include "itn/taggers/SpelledWord.h"
#include "itn/taggers/Telephone.h"
#include "itn/taggers/Time.h"
#include "itn/taggers/Whitelist.h"

namespace tavrin::itn {
namespace {

using Tagger = std::optional<std::string> (*)(std::string_view);
// Whether a span starting with this lower-case word may be the tagger's phrase.
using Opener = bool (*)(std::string_view);

constexpr std::array<Tagger, 13> kWholeTextOrder{
    lookupCustomRule, tagWhitelist, tagPunctuation, tagSpelledWord, tagTime,    tagDate,    tagMoney,
    tagMeasure,       tagDecimal,   tagTelephone,   tagElectronic,  tagOrdinal, tagCardinal};

// Sentence-mode taggers by descending priority (110 custom rule ... 70 cardinal).
struct SentenceTagger {
  Tagger tag;
  Opener canStart;      // nothing: a phrase of the tagger may start with any word
  bool readsDigitRuns;  // reads a run of spoken digits as a number or clock time
  bool shortSpansOnly;  // only spans of at most kShortSpanWords words
};

constexpr std::size_t kShortSpanWords = 4;

constexpr std::array<SentenceTagger, 11> kSentenceOrder{{
    {lookupCustomRule, nullptr, false, false},                      // 110
    {tagWhitelist, nullptr, false, false},                          // 100
    {tagPunctuationInSentence, canStartPunctuation, false, false},  // 98
    {tagMoney, canStartMoney, false, false},                        // 95
    {tagMeasure, canStartMeasure, false, false},                    // 90
    {tagDate, canStartDate, false, false},                          // 88
    {tagTime, canStartTime, true, false},                           // 85
    {tagElectronicInSentence, nullptr, false, false},               // 82
    {tagDecimal, canStartDecimal, false, false},                    // 80
    {tagOrdinal, canStartOrdinal, false, false},                    // 75
    {tagCardinal, canStartCardinal, true, true},                    // 70
}};

// Which sentence taggers may answer for spans that start at one word.
using OpenTaggers = std::array<bool, kSentenceOrder.size()>;

class SentenceSpans {
 public:
  explicit SentenceSpans(std::string_view trimmed) : words_(splitWords(trimmed)) {
    for (const auto word : words_) {
      lowerWords_.push_back(lowercased(word));
      digitWord_.push_back(spokenDigit(lowerWords_.back()).has_value());
    }
  }

  std::size_t size() const { return words_.size(); }
  std::string_view word(std::size_t i) const { return words_[i]; }

  // A tagger is skipped where its phrase cannot start. Only ASCII words are judged: a
  // tagger lower-cases the whole span, and only for ASCII is that the same as lower-casing
  // each word.
  OpenTaggers openTaggersAt(std::size_t i) const {
    const bool judged = std::all_of(words_[i].begin(), words_[i].end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    OpenTaggers open{};
    for (std::size_t t = 0; t < kSentenceOrder.size(); ++t) {
      const Opener canStart = kSentenceOrder[t].canStart;
      open[t] = !judged || canStart == nullptr || canStart(lowerWords_[i]);
    }
    return open;
  }

  std::string text(std::size_t begin, std::size_t end) const {
    return joinWords({words_.begin() + static_cast<std::ptrdiff_t>(begin),
                      words_.begin() + static_cast<std::ptrdiff_t>(end)});
  }

  // A span of spoken digits with more digits beside it is part of a longer digit string
  // (a PIN, a code), which neither a clock time nor a number describes.
  bool insideLongerDigitRun(std::size_t begin, std::size_t end) const {
    if (!std::all_of(digitWord_.begin() + static_cast<std::ptrdiff_t>(begin),
                     digitWord_.begin() + static_cast<std::ptrdiff_t>(end),
                     [](bool digit) { return digit; })) {
      return false;
    }
    return (begin > 0 && digitWord_[begin - 1]) || (end < digitWord_.size() && digitWord_[end]);
  }

 private:
  std::vector<std::string_view> words_;
  std::vector<std::string> lowerWords_;
  std::vector<bool> digitWord_;
};

std::optional<std::string> tagSpan(const SentenceSpans& spans, const OpenTaggers& open, std::size_t begin,
                                   std::size_t end) {
  const std::string text = spans.text(begin, end);
  const bool digitRun = spans.insideLongerDigitRun(begin, end);
  for (std::size_t t = 0; t < kSentenceOrder.size(); ++t) {
    const auto& tagger = kSentenceOrder[t];
    if (!open[t]) continue;
    if (tagger.shortSpansOnly && end - begin > kShortSpanWords) continue;
    if (tagger.readsDigitRuns && digitRun) continue;
    auto candidate = tagger.tag(text);
    if (!candidate) continue;
    // The first tagger that answers decides the span, even when its answer changes nothing.
    const std::string_view trimmed = trimWhitespace(*candidate);
    if (trimmed.empty() || trimmed == text) return std::nullopt;
    return candidate;
  }
  return std::nullopt;
}

// One piece of a sentence's result: a tagger's answer for a span, or a word left as it was.
struct SentencePiece {
  std::string text;
  bool tagged = false;
};

std::vector<SentencePiece> sentencePieces(std::string_view trimmed, std::size_t span) {
  const SentenceSpans spans(trimmed);
  std::vector<SentencePiece> pieces;
  std::size_t i = 0;
  while (i < spans.size()) {
    const std::size_t last = std::min(spans.size(), i + span);
    const OpenTaggers open = spans.openTaggersAt(i);
    std::optional<std::string> best;
    std::size_t bestEnd = i + 1;
    for (std::size_t end = last; end > i && !best; --end) {
      best = tagSpan(spans, open, i, end);
      bestEnd = end;
    }
    if (best) {
      pieces.push_back({std::move(*best), true});
      i = bestEnd;
    } else {
      pieces.push_back({std::string(spans.word(i)), false});
      ++i;
    }
  }
  return pieces;
}

std::string joinPieces(const std::vector<SentencePiece>& pieces) {
  std::string result;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) result.push_back(' ');
    result += pieces[k].text;
  }
  return result;
}

}  // namespace

std::uint32_t usableSpan(std::uint32_t maxSpan) {
  const auto longestRule = static_cast<std::uint32_t>(
      std::min<std::size_t>(longestCustomRuleWords(), std::numeric_limits<std::uint32_t>::max()));
  return std::clamp(maxSpan, std::uint32_t{1}, std::max(kLongestTaggerSpan, longestRule));
}

std::string normalize(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  for (const auto tag : kWholeTextOrder) {
    if (auto result = tag(trimmed)) return *result;
  }
  // Expressions side by side ("nine ninety eight percent", "twenty twenty") are written one
  // by one, as sentence mode writes them; a text with any word no tagger reads stays as it is.
  if (!trimmed.empty()) {
    const auto pieces = sentencePieces(trimmed, kDefaultMaxSpan);
    if (std::all_of(pieces.begin(), pieces.end(), [](const SentencePiece& piece) { return piece.tagged; }))
      return joinPieces(pieces);
  }
  return std::string(trimmed);
}

std::string normalizeSentence(std::string_view text, std::uint32_t maxSpan) {
  const std::string_view trimmed = trimWhitespace(text);
  if (trimmed.empty()) return {};
  return joinPieces(sentencePieces(trimmed, usableSpan(maxSpan)));
}

}  // namespace tavrin::itn
