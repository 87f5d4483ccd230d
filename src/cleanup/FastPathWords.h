#pragma once
// The word tables both fast-path gates test a transcript against: filler words,
// correction markers, formatting commands, list prefixes and number, currency,
// month, time and unit words. Internal to clean-up; built once, read-only; any thread.

#include <array>
#include <string_view>
#include <unordered_set>

namespace tavrin::cleanup::FastPathWords {

using WordSet = std::unordered_set<std::string_view>;

inline constexpr std::array<std::string_view, 11> kCorrectionMarkers{
    "i mean",      "no wait",     "actually",   "sorry i meant", "scratch that", "never mind",
    "delete that", "cancel that", "start over", "or no",         "i meant"};
inline constexpr std::array<std::string_view, 9> kFormattingCommands{
    "period",    "comma",    "question mark", "exclamation point", "colon",
    "semicolon", "new line", "new paragraph", "ellipsis"};
inline constexpr std::array<std::string_view, 6> kListPrefixes{"one ",   "two ",    "three ",
                                                               "first ", "second ", "third "};

const WordSet& fillerWords();
const WordSet& numberWords();
const WordSet& currencyWords();
const WordSet& monthWords();
const WordSet& timeWords();
const WordSet& unitWords();

bool containsAny(std::string_view text, const auto& needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool startsWithAny(std::string_view text, const auto& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// A number, currency, month, time or unit word, by whole-word equality.
bool isNumberDateTimeWord(std::string_view word);

}  // namespace tavrin::cleanup::FastPathWords
