#include "pipeline/PipelineTextHeuristics.h"

#include <algorithm>

#include "cleanup/TextSupport.h"
#include "foundation/Regex.h"
#include "foundation/UnicodeText.h"

namespace tavrin::pipeline {

namespace {

constexpr std::size_t kLeadingAnchorWords = 6;

bool isFiller(std::string_view word) {
  static const std::set<std::string, std::less<>> fillers = {"uh", "um", "erm", "ah", "mm", "hmm"};
  return fillers.contains(word);
}

const std::set<std::string>& spokenDigits() {
  static const std::set<std::string> digits = {"zero", "one",   "two",   "three", "four", "five",
                                               "six",  "seven", "eight", "nine",  "oh"};
  return digits;
}

}  // namespace

std::vector<cleanup::ParagraphBreakHint> vadGapBreakHints(const std::optional<VADResult>& result) {
  std::vector<cleanup::ParagraphBreakHint> hints;
  if (!result || result->speechRuns.size() < 2 || result->strongInteriorGaps.empty()) return hints;
  const auto& runs = result->speechRuns;
  int total = 0;
  for (const auto& run : runs) total += run.chunkRange.count();
  if (total < 1) return hints;

  for (const auto& gap : result->strongInteriorGaps) {
    if (gap.precedingRunIndex < 0 || static_cast<std::size_t>(gap.precedingRunIndex) >= runs.size()) continue;
    const auto before = std::min(runs.size(), static_cast<std::size_t>(std::max(gap.followingRunIndex, 0)));
    int chunksBefore = 0;
    for (std::size_t i = 0; i < before; ++i) chunksBefore += runs[i].chunkRange.count();
    const double fraction = static_cast<double>(chunksBefore) / total;
    if (!(fraction > 0.05 && fraction < 0.95)) continue;
    hints.push_back({.source = cleanup::ParagraphBreakHint::Source::vadGap,
                     .leftAnchorWords = {},
                     .rightAnchorWords = {},
                     .gapSeconds = gap.durationSeconds,
                     .confidence = std::min(std::max(gap.durationSeconds - 3.0, 0.0) * 0.08 + 0.65, 0.95),
                     .estimatedBoundaryFraction = fraction});
  }
  return hints;
}

std::vector<std::string> paragraphAnchorWords(std::string_view text) {
  std::vector<std::string> words;
  for (const auto piece : cleanup::text::splitAtWhiteSpace(text)) {
    auto word = foundation::lowercased(cleanup::text::trimPunctuation(piece));
    if (!word.empty() && !isFiller(word)) words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> leadingAnchorWords(std::string_view text) {
  auto words = paragraphAnchorWords(text);
  if (words.size() > kLeadingAnchorWords) words.resize(kLeadingAnchorWords);
  return words;
}

bool isSuspiciousExpansion(std::string_view input, std::string_view output) {
  const auto n = foundation::graphemeCount(foundation::trimmed(input));
  const auto m = foundation::graphemeCount(foundation::trimmed(output));
  return n >= 1 && m >= 2 * n && m - n > 31;
}

std::map<std::string, int> adjacentRepeatedWordCounts(std::string_view text,
                                                      const std::set<std::string>& exempt) {
  static const foundation::Regex kNotWordCharacter(R"([^\p{L}\p{N}'\s])");
  static const foundation::Regex kWhitespaceRun(R"(\s+)");
  const auto spaced =
      kWhitespaceRun.replaceAll(kNotWordCharacter.replaceAll(foundation::lowercased(text), " "), " ");
  const auto words = cleanup::text::splitDroppingEmpty(foundation::trimmed(spaced), " ");
  std::map<std::string, int> counts;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto word = words[i];
    if (word == words[i - 1] && foundation::graphemeCount(word) >= 2 && !exempt.contains(std::string(word)))
      ++counts[std::string(word)];
  }
  return counts;
}

std::vector<std::string> sortedWords(const std::set<std::string>& words) {
  return {words.begin(), words.end()};
}

std::optional<RepetitionMutation> firstRepetitionMutation(std::string_view first, std::string_view second) {
  const auto firstCounts = adjacentRepeatedWordCounts(first, spokenDigits());
  const auto secondCounts = adjacentRepeatedWordCounts(second, spokenDigits());
  std::set<std::string> words;
  for (const auto& [word, count] : firstCounts) words.insert(word);
  for (const auto& [word, count] : secondCounts) words.insert(word);
  const auto countIn = [](const std::map<std::string, int>& counts, const std::string& word) {
    const auto found = counts.find(word);
    return found == counts.end() ? 0 : found->second;
  };
  for (const auto& word : sortedWords(words)) {
    const int a = countIn(firstCounts, word);
    const int b = countIn(secondCounts, word);
    if (a != b) return RepetitionMutation{word, a, b};
  }
  return std::nullopt;
}

bool isManagedLocalModelLoading(cleanup::LLMProvider provider,
                                const formatting::TextNormalizer::Result& result) {
  return provider == cleanup::LLMProvider::managedLocal && result.fallbackReason == "http_error" &&
         result.httpStatusCode == 503 && result.llmErrorDetail &&
         foundation::lowercased(*result.llmErrorDetail).find("loading model") != std::string::npos;
}

}  // namespace tavrin::pipeline
