#include "itn/taggers/Decimal.h"

#include <algorithm>
#include <array>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"

namespace tavrin::itn {
namespace {

constexpr std::string_view kPoint = " point ";

std::optional<char> fractionDigit(std::string_view word) {
  if (word == "o" || word == "oh" || word == "zero") return '0';
  static constexpr std::array<std::string_view, 9> kDigits{"one", "two",   "three", "four", "five",
                                                           "six", "seven", "eight", "nine"};
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    if (word == kDigits[i]) return static_cast<char>('1' + i);
  }
  return std::nullopt;
}

// A phrase that already names a scale before its last word ("one million two hundred
// thousand") is a whole number, not a number of thousands.
bool holdsLargeScaleWord(std::string_view lowerText) {
  for (const auto word : splitWords(lowerText)) {
    if (word != "hundred" && cardinalScaleValue(word)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 4> kScales{"trillion", "billion", "million", "thousand"};

std::optional<std::string> tagScaled(std::string_view lower, std::string_view trimmed) {
  for (const auto scale : kScales) {
    if (!lower.ends_with(scale)) continue;
    const std::string_view head = trimWhitespace(lower.substr(0, lower.size() - scale.size()));
    const std::string_view spelled = originalSuffix(trimmed, scale.size());
    if (holdsLargeScaleWord(head)) {
      if (const auto whole = parseCardinalWords(lower)) return toDecimal(*whole);
      return std::nullopt;
    }
    if (containsPointWord(head)) {
      if (auto decimal = parseDecimalWords(head)) return *decimal + " " + std::string(spelled);
      return std::nullopt;
    }
    if (const auto value = parseCardinal64(head)) return std::to_string(*value) + " " + std::string(spelled);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool canStartDecimal(std::string_view lowerWord) {
  if (lowerWord == "point" || canStartCardinal(lowerWord)) return true;
  return std::any_of(kScales.begin(), kScales.end(),
                     [lowerWord](std::string_view scale) { return lowerWord.ends_with(scale); });
}

bool containsPointWord(std::string_view text) { return text.find(kPoint) != std::string_view::npos; }

std::optional<std::string> parseDecimalWords(std::string_view text) {
  bool negative = false;
  if (text.size() > 5 && text.starts_with("minus ")) {
    text.remove_prefix(6);
    negative = true;
  } else if (text.size() >= 9 && text.starts_with("negative ")) {
    text.remove_prefix(9);
    negative = true;
  }
  std::string_view integerText;
  std::string_view fractionText;
  if (text.size() > 5 && text.starts_with("point ")) {
    fractionText = text.substr(6);
  } else {
    const auto at = text.find(kPoint);
    if (at == std::string_view::npos) return std::nullopt;
    integerText = text.substr(0, at);
    fractionText = text.substr(at + kPoint.size());
  }
  std::string integerPart;
  if (!integerText.empty()) {
    const auto value = parseCardinal64(integerText);
    if (!value) return std::nullopt;
    integerPart = std::to_string(*value);
  }
  std::string fraction;
  for (const auto word : splitWords(fractionText)) {
    if (const auto digit = fractionDigit(word)) {
      fraction.push_back(*digit);
    } else if (const auto value = parseCardinalWords(word)) {
      fraction += toDecimal(*value);
    } else {
      return std::nullopt;
    }
  }
  if (fraction.empty()) return std::nullopt;
  return (negative ? "-" : "") + integerPart + "." + fraction;
}

std::optional<std::string> tagDecimal(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  const std::string lower = lowercased(trimmed);
  // A scale ending whose head cannot be read falls back to reading the whole as a decimal.
  if (auto scaled = tagScaled(lower, trimmed)) return scaled;
  return parseDecimalWords(lower);
}

}  // namespace tavrin::itn
