// The smoother's entry point, and the use of break hints to put back paragraph breaks
// that formatting removed or that long pauses suggest.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cleanup/DeterministicParagraphSmoother.h"
#include "cleanup/TextSupport.h"

namespace tavrin::cleanup::DeterministicParagraphSmoother {

namespace {

constexpr int64_t kAnchorSplitMinimumWords = 14;
constexpr int64_t kVADSplitMinimumWords = 14;

struct Halves {
  std::string left;
  std::string right;
};

Halves halvesAt(const std::vector<std::string>& sentences, size_t boundary) {
  auto join = [&sentences](size_t from, size_t to) {
    return std::string(foundation::trimmed(
        text::joined(std::vector<std::string>(sentences.begin() + from, sentences.begin() + to), " ")));
  };
  return {join(0, boundary), join(boundary, sentences.size())};
}

bool isProtected(const std::string& half) {
  return classifyProtectedKind(foundation::trimmed(half), wordCount(half)).has_value();
}

// Whether `run` occurs in `words` in order and next to each other.
bool containsRun(const std::vector<std::string>& words, const std::vector<std::string>& run) {
  return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
}

void replaceBySplit(std::vector<std::string>& paragraphs, size_t index, Halves halves) {
  paragraphs[index] = std::move(halves.left);
  paragraphs.insert(paragraphs.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(halves.right));
}

bool splitNearFraction(std::optional<double> fraction, std::vector<std::string>& paragraphs,
                       int64_t minimumWords, const Thresholds& t) {
  if (!fraction || paragraphs.size() != 1 || analyzeParagraph(paragraphs.front()).protectedKind) return false;
  const std::vector<std::string> sentences = splitSentences(paragraphs.front());
  if (sentences.size() < 3) return false;
  for (int64_t boundary : candidateSplitIndices(sentences, *fraction)) {
    Halves halves = halvesAt(sentences, static_cast<size_t>(boundary));
    const bool bigEnough = [&] {
      for (const std::string& half : {halves.left, halves.right}) {
        const int64_t words = wordCount(half);
        if (words < minimumWords || words <= t.shortMaxWords ||
            static_cast<int64_t>(foundation::graphemeCount(half)) <= t.shortMaxCharacters) {
          return false;
        }
      }
      return true;
    }();
    if (bigEnough && !isProtected(halves.left) && !isProtected(halves.right)) {
      replaceBySplit(paragraphs, 0, std::move(halves));
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<int64_t> candidateSplitIndices(const std::vector<std::string>& sentences, double fraction) {
  const auto n = static_cast<int64_t>(sentences.size());
  if (n < 2) return {};
  std::vector<int64_t> characters;
  for (const std::string& sentence : sentences) {
    characters.push_back(static_cast<int64_t>(foundation::graphemeCount(sentence)));
  }
  const int64_t total = std::accumulate(characters.begin(), characters.end(), int64_t{0});
  if (total >= 1) {
    std::vector<std::pair<double, int64_t>> byDistance;
    int64_t before = 0;
    for (int64_t c = 1; c < n; ++c) {
      before += characters[static_cast<size_t>(c - 1)];
      byDistance.emplace_back(std::abs(static_cast<double>(before) / static_cast<double>(total) - fraction),
                              c);
    }
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int64_t> out;
    for (const auto& [distance, c] : byDistance) out.push_back(c);
    return out;
  }
  const int64_t k =
      std::clamp<int64_t>(static_cast<int64_t>(std::round(static_cast<double>(n) * fraction)), 1, n - 1);
  std::vector<int64_t> out{k};
  if (k - 1 >= 1) out.push_back(k - 1);
  if (k + 1 < n) out.push_back(k + 1);
  return out;
}

bool restoreBreakFromAnchors(const std::vector<std::string>& leftAnchorWords,
                             const std::vector<std::string>& rightAnchorWords,
                             std::vector<std::string>& paragraphs) {
  if (leftAnchorWords.empty() || rightAnchorWords.empty()) return false;
  const std::vector<std::string> left = anchorWords(leftAnchorWords);
  const std::vector<std::string> right = anchorWords(rightAnchorWords);
  if (left.empty() || right.empty() || paragraphs.empty()) return false;
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    const std::vector<std::string> sentences = splitSentences(paragraphs[p]);
    for (size_t boundary = 1; boundary < sentences.size(); ++boundary) {
      Halves halves = halvesAt(sentences, boundary);
      if (halves.left.empty() || halves.right.empty()) continue;
      if (!containsRun(contentWords(halves.left), left) || !containsRun(contentWords(halves.right), right))
        continue;
      if (wordCount(halves.left) < kAnchorSplitMinimumWords ||
          wordCount(halves.right) < kAnchorSplitMinimumWords) {
        continue;
      }
      if (isProtected(halves.left) || isProtected(halves.right)) continue;
      replaceBySplit(paragraphs, p, std::move(halves));
      return true;
    }
  }
  return false;
}

bool splitAtEstimatedBoundary(ParagraphBreakHint::Source source, std::optional<double> fraction,
                              std::vector<std::string>& paragraphs, const Thresholds& t) {
  if (source == ParagraphBreakHint::Source::vadGap) return false;
  return splitNearFraction(fraction, paragraphs, t.minimumSplitWords, t);
}

bool insertVADBreak(std::optional<double> fraction, std::vector<std::string>& paragraphs,
                    const Thresholds& t) {
  return splitNearFraction(fraction, paragraphs, kVADSplitMinimumWords, t);
}

HintOutcome applyBreakHints(const std::vector<std::string>& paragraphs,
                            const std::vector<ParagraphBreakHint>& hints, const Thresholds& t) {
  HintOutcome outcome{paragraphs, 0, 0};
  if (paragraphs.empty() || hints.empty()) return outcome;
  std::vector<ParagraphBreakHint> ordered = hints;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const ParagraphBreakHint& a, const ParagraphBreakHint& b) {
                     if (a.confidence != b.confidence) return a.confidence > b.confidence;
                     return static_cast<int>(a.source) < static_cast<int>(b.source);
                   });
  for (const ParagraphBreakHint& hint : ordered) {
    if (hint.source == ParagraphBreakHint::Source::vadGap) {
      if (insertVADBreak(hint.estimatedBoundaryFraction, outcome.paragraphs, t))
        ++outcome.insertedBreaksFromVAD;
    } else if (restoreBreakFromAnchors(hint.leftAnchorWords, hint.rightAnchorWords, outcome.paragraphs) ||
               splitAtEstimatedBoundary(hint.source, hint.estimatedBoundaryFraction, outcome.paragraphs, t)) {
      ++outcome.restoredBreaks;
    }
  }
  return outcome;
}

Result smooth(const Input& input) {
  const std::string normalized = normalizeLineBreaks(input.finalText);
  const std::vector<std::string> paragraphs = splitParagraphs(normalized);
  Result result;
  result.paragraphCountBefore = static_cast<int64_t>(paragraphs.size());
  if (!input.llmUsed || paragraphs.empty()) {
    result.text = normalized;
    result.paragraphCountAfter = result.paragraphCountBefore;
    return result;
  }
  const Thresholds& thresholds = Thresholds::forProvider(input.llmProvider);
  const MergeOutcome merged = mergeParagraphs(paragraphs, thresholds);
  const HintOutcome hinted = applyBreakHints(merged.paragraphs, input.breakHints, thresholds);
  result.backwardMerges = merged.backwardMerges;
  result.forwardMerges = merged.forwardMerges;
  result.protectedParagraphSkips = merged.protectedSkips;
  result.restoredBreaks = hinted.restoredBreaks;
  result.insertedBreaksFromVAD = hinted.insertedBreaksFromVAD;
  result.text = text::joined(hinted.paragraphs, "\n\n");
  result.paragraphCountAfter = static_cast<int64_t>(hinted.paragraphs.size());
  return result;
}

}  // namespace tavrin::cleanup::DeterministicParagraphSmoother
