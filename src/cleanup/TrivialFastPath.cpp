#include "cleanup/TrivialFastPath.h"

#include <array>
#include <set>

#include "cleanup/FastPathWords.h"
#include "cleanup/TextSupport.h"
#include "cleanup/TranscriptShape.h"

namespace tavrin::cleanup::TrivialFastPath {

namespace {

constexpr std::array<std::string_view, 7> kSpokenAddressParts{"dot com", "dot net", "dot org",   "dot io",
                                                              "dot ai",  "slash",   "underscore"};

bool isDigitWord(std::string_view word) {
  static const FastPathWords::WordSet set{"zero", "one",   "two",   "three", "four", "five",
                                          "six",  "seven", "eight", "nine",  "oh"};
  return set.contains(word);
}

bool hasStutter(const std::vector<std::string_view>& words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string_view a = text::trimPunctuation(words[i]);
    const std::string_view b = text::trimPunctuation(words[i + 1]);
    if (a == b) return true;
    const std::vector<std::string_view> aChars = foundation::graphemes(a);
    const std::vector<std::string_view> bChars = foundation::graphemes(b);
    if (aChars.size() >= 4 && bChars.size() >= 4 &&
        foundation::graphemePrefix(a, 4) == foundation::graphemePrefix(b, 4)) {
      return true;
    }
  }
  return hasRepeatedWordPair(words);
}

}  // namespace

bool hasSpokenDigitRun(const std::vector<std::string_view>& words) {
  int run = 0;
  for (std::string_view word : words) {
    run = isDigitWord(word) ? run + 1 : 0;
    if (run == 3) return true;
  }
  return false;
}

bool hasRepeatedWordPair(const std::vector<std::string_view>& words) {
  if (words.size() < 4) return false;
  for (size_t i = 0; i + 3 < words.size(); ++i) {
    const std::string_view w0 = text::trimPunctuation(words[i]);
    const std::string_view w1 = text::trimPunctuation(words[i + 1]);
    if (!w0.empty() && !w1.empty() && w0 == text::trimPunctuation(words[i + 2]) &&
        w1 == text::trimPunctuation(words[i + 3])) {
      return true;
    }
  }
  return false;
}

Decision classify(std::string_view text, std::optional<float> confidence, AppCategory category,
                  bool isCommandMode) {
  using namespace FastPathWords;
  if (isCommandMode) return Decision::blocked(BlockReason::commandMode);
  if (!confidence || *confidence < 0.9f) return Decision::blocked(BlockReason::lowConfidence);
  static const std::set<AppCategory> allowed{AppCategory::chatPersonal, AppCategory::chatWork,
                                             AppCategory::browser, AppCategory::other};
  if (!allowed.contains(category)) return Decision::blocked(BlockReason::complexCategory);

  const std::string lower = foundation::lowercased(text);
  const std::vector<std::string_view> words = text::splitDroppingEmpty(lower, " ");
  for (std::string_view word : words) {
    if (fillerWords().contains(word)) return Decision::blocked(BlockReason::fillerWords);
  }
  const bool spokenAddress =
      (lower.find(" at ") != std::string::npos && lower.find(" dot ") != std::string::npos) ||
      containsAny(lower, kSpokenAddressParts);
  if (spokenAddress || hasSpokenDigitRun(words)) return Decision::blocked(BlockReason::structuredText);
  if (hasStutter(words)) return Decision::blocked(BlockReason::stutterRepeat);
  if (containsAny(lower, kCorrectionMarkers)) return Decision::blocked(BlockReason::correctionMarker);
  if (containsAny(lower, kFormattingCommands)) return Decision::blocked(BlockReason::formattingCommand);
  if (startsWithAny(lower, kListPrefixes)) return Decision::blocked(BlockReason::listMarker);
  for (std::string_view word : words) {
    if (isNumberDateTimeWord(word)) return Decision::blocked(BlockReason::numberDateTimeWord);
  }
  if (text.find('\n') != std::string_view::npos || text::splitDroppingEmpty(text, " ").size() > 5) {
    return Decision::blocked(BlockReason::tooLong);
  }
  if (text.empty()) return Decision::eligible(std::string());
  return Decision::eligible(
      TranscriptShape::appendTerminalPunctuation(text, category, {AppCategory::browser, AppCategory::other}));
}

}  // namespace tavrin::cleanup::TrivialFastPath
