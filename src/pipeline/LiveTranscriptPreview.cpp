#include "pipeline/LiveTranscriptPreview.h"

#include <algorithm>

#include "cleanup/TextSupport.h"
#include "foundation/UnicodeText.h"

namespace tavrin::pipeline {

namespace {

constexpr std::size_t kAnchorSearchWords = 20;
constexpr std::int64_t kMissesBeforeReset = 3;

bool sameWord(std::string_view a, std::string_view b) {
  return a == b || foundation::caseFolded(a) == foundation::caseFolded(b);
}

std::string joinedWords(std::span<const std::string> first, std::span<const std::string> second = {}) {
  std::string text;
  for (const auto part : {first, second})
    for (const auto& word : part) {
      if (!text.empty()) text += ' ';
      text += word;
    }
  return text;
}

}  // namespace

std::vector<std::string> liveTranscriptPreviewWords(std::string_view text) {
  std::vector<std::string> words;
  for (const auto word : cleanup::text::splitAtWhiteSpace(text))
    if (!word.empty()) words.emplace_back(word);
  return words;
}

std::size_t LiveTranscriptPreviewStabilizer::commonPrefixCount(const std::vector<std::string>& a,
                                                               const std::vector<std::string>& b) {
  std::size_t count = 0;
  while (count < a.size() && count < b.size() && sameWord(a[count], b[count])) ++count;
  return count;
}

std::string LiveTranscriptPreviewStabilizer::update(std::string_view hypothesis) {
  auto words = liveTranscriptPreviewWords(hypothesis);
  const auto n = static_cast<std::int64_t>(words.size());
  if (n == 0) {
    lastHypothesisWords.clear();
    return joinedWords(stableWords);
  }
  const auto agreed = static_cast<std::int64_t>(commonPrefixCount(lastHypothesisWords, words));
  const auto stable = static_cast<std::int64_t>(stableWords.size());
  const auto target = std::min(std::max<std::int64_t>(n - provisionalHoldbackWords, 0),
                               std::max(agreed - provisionalHoldbackWords, stable));
  for (auto k = stable; k < target; ++k) stableWords.push_back(words[static_cast<std::size_t>(k)]);
  lastHypothesisWords = words;
  const auto kept = std::min(stableWords.size(), words.size());
  return joinedWords(stableWords, std::span<const std::string>(words).subspan(kept));
}

bool LiveTranscriptPreviewMerger::sameWords(std::span<const std::string> a, std::span<const std::string> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameWord);
}

std::size_t LiveTranscriptPreviewMerger::anchorOverlap(const std::vector<std::string>& displayed,
                                                       const std::vector<std::string>& tail,
                                                       std::size_t minimum) {
  const auto upper = std::min({displayed.size(), tail.size(), kAnchorSearchWords});
  for (auto k = upper; k >= minimum && k > 0; --k) {
    const std::span<const std::string> end(displayed.end() - static_cast<std::ptrdiff_t>(k), displayed.end());
    if (sameWords(end, std::span<const std::string>(tail).first(k))) return k;
  }
  return 0;
}

LiveTranscriptPreviewMergeOutcome LiveTranscriptPreviewMerger::merge(
    std::string_view displayed, const std::vector<std::string>& stableWords, std::string_view tail) {
  const auto shown = liveTranscriptPreviewWords(displayed);
  const auto tailWords = liveTranscriptPreviewWords(tail);
  if (shown.empty()) {
    consecutiveAnchorMisses = 0;
    return {.text = std::string(tail)};
  }
  const std::size_t minimum = shown.size() >= 8 ? 3 : 2;
  if (const auto k = anchorOverlap(shown, tailWords, minimum); k >= minimum) {
    consecutiveAnchorMisses = 0;
    return {.text = joinedWords(std::span<const std::string>(shown).first(shown.size() - k), tailWords),
            .overlapWords = static_cast<int>(k)};
  }
  const auto misses = ++consecutiveAnchorMisses;
  if (misses < kMissesBeforeReset)
    return {.text = std::string(foundation::trimmed(displayed)),
            .anchorMisses = static_cast<int>(misses),
            .anchorMissed = true};
  const auto k = anchorOverlap(stableWords, tailWords, 1);
  consecutiveAnchorMisses = 0;
  return {
      .text = joinedWords(std::span<const std::string>(stableWords).first(stableWords.size() - k), tailWords),
      .overlapWords = static_cast<int>(k),
      .anchorMisses = static_cast<int>(misses),
      .anchorMissed = true,
      .tailReset = true};
}

}  // namespace tavrin::pipeline
