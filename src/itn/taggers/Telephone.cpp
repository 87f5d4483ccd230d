#include "itn/taggers/Telephone.h"

#include <algorithm>
#include <array>
#include <vector>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/SpelledCode.h"

namespace tavrin::itn {
namespace {

using Words = std::vector<std::string_view>;

std::optional<std::string> numberDigits(std::string_view text) {
  const auto value = parseCardinalWords(text);
  if (!value) return std::nullopt;
  return toDecimal(*value);
}

// What "double" before word stands for: a digit or a number, written twice.
std::optional<std::string> doubled(std::string_view word) {
  const auto digit = spokenDigit(word);
  const auto number = digit ? std::optional<std::string>(std::string(1, *digit)) : numberDigits(word);
  if (!number) return std::nullopt;
  return *number + *number;
}

std::string pairOf(std::string_view first, std::string_view second) {
  return std::string(first) + " " + std::string(second);
}

// "192 dot 168 dot ..." read group by group; every group must give a digit.
std::optional<std::string> tagDottedGroups(std::string_view lower) {
  std::string result;
  for (const auto piece : splitAll(lower, " dot ")) {
    const Words words = splitWords(piece);
    std::string digits;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool hasNext = i + 1 < words.size();
      if (const auto twice = words[i] == "double" && hasNext ? doubled(words[i + 1]) : std::nullopt) {
        digits += *twice;
        ++i;
        continue;
      }
      if (const auto digit = spokenDigit(words[i])) {
        digits.push_back(*digit);
      } else if (const auto pair = hasNext ? numberDigits(pairOf(words[i], words[i + 1])) : std::nullopt) {
        digits += *pair;
        ++i;
      } else if (const auto number = numberDigits(words[i])) {
        digits += *number;
      }
    }
    if (digits.empty()) return std::nullopt;
    if (!result.empty()) result.push_back('.');
    result += digits;
  }
  return result;
}

std::optional<std::string> tagSocialSecurity(std::string_view typed, std::string_view lower) {
  const auto at = lower.find("ssn");
  std::string_view rest = lower.substr(at + 3);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  rest = trimWhitespace(rest);
  if (rest.starts_with("is ")) rest.remove_prefix(3);
  const auto digits = readDigitGroup(rest);
  if (!digits || digits->size() < 9) return std::nullopt;
  const std::size_t labelStart = originalOffset(typed, at);
  const std::string_view label = typed.substr(labelStart, originalOffset(typed, at + 3) - labelStart);
  const std::string_view before = trimWhitespace(lower.substr(0, at));
  std::string result = before.empty() ? "" : std::string(before) + " ";
  return result + std::string(label) + " is " + digits->substr(0, 3) + "-" + digits->substr(3, 2) + "-" +
         digits->substr(5, 4);
}

bool isPhoneWord(std::string_view word) {
  return spokenDigit(word) || word == "double" || word == "triple" || isTeenWord(word) || isTensWord(word);
}

std::string groupPhoneDigits(const std::string& digits) {
  switch (digits.size()) {
    case 7:
      return digits.substr(0, 3) + "-" + digits.substr(3);
    case 10:
      return digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
    case 11:
      return digits.substr(0, 1) + " " + digits.substr(1, 3) + "-" + digits.substr(4, 3) + "-" +
             digits.substr(7);
    default:
      return digits.size() < 4 ? digits : digits.substr(0, 3) + "-" + digits.substr(3);
  }
}

struct CountryCode {
  std::string code;
  std::size_t wordsUsed = 0;
};

// "plus four four", "plus forty four": the code and how many words after "plus" it took.
std::optional<CountryCode> readCountryCode(const Words& words) {
  if (words.size() >= 2 && isTensWord(words[0])) {
    const auto value = parseCardinal64(pairOf(words[0], words[1]));
    if (value && *value >= 10 && *value <= 999) return CountryCode{std::to_string(*value), 2};
  }
  CountryCode code;
  while (code.wordsUsed < 2 && code.wordsUsed < words.size()) {
    const auto digit = spokenDigit(words[code.wordsUsed]);
    if (!digit) break;
    code.code.push_back(*digit);
    ++code.wordsUsed;
  }
  if (code.wordsUsed > 0) return code;
  if (!words.empty() && isTensWord(words[0])) {
    const auto value = parseCardinal64(words[0]);
    if (value && *value >= 10 && *value <= 99) return CountryCode{std::to_string(*value), 1};
  }
  return std::nullopt;
}

std::optional<std::string> tagPhoneNumber(std::string_view lower) {
  const Words words = splitWords(lower);
  if (std::none_of(words.begin(), words.end(), isPhoneWord)) return std::nullopt;
  if (std::any_of(words.begin(), words.end(),
                  [](std::string_view word) { return cardinalScaleValue(word).has_value(); })) {
    return std::nullopt;
  }
  const bool plus = lower.starts_with("plus ");
  std::optional<CountryCode> code;
  std::string digitText(lower);
  if (plus) {
    const Words afterPlus(words.begin() + 1, words.end());
    code = readCountryCode(afterPlus);
    if (code)
      digitText =
          joinWords(Words(afterPlus.begin() + static_cast<std::ptrdiff_t>(code->wordsUsed), afterPlus.end()));
  }
  const auto digits = readDigitGroup(digitText);
  if (!digits || (!plus && digits->size() <= 2)) return std::nullopt;
  const std::string grouped = groupPhoneDigits(*digits);
  return code ? "+" + code->code + " " + grouped : grouped;
}

}  // namespace

std::optional<char> spokenDigit(std::string_view lowerWord) {
  if (lowerWord == "o" || lowerWord == "oh" || lowerWord == "zero") return '0';
  static constexpr std::array<std::string_view, 9> kDigits{"one", "two",   "three", "four", "five",
                                                           "six", "seven", "eight", "nine"};
  const auto found = std::find(kDigits.begin(), kDigits.end(), lowerWord);
  if (found == kDigits.end()) return std::nullopt;
  return static_cast<char>('1' + (found - kDigits.begin()));
}

bool isTeenWord(std::string_view lowerWord) {
  const auto value = cardinalOnesValue(lowerWord);
  return value && *value >= 10;
}

bool isTensWord(std::string_view lowerWord) { return cardinalTensValue(lowerWord).has_value(); }

bool isProductAcronym(std::string_view lowerWord) {
  static constexpr std::array<std::string_view, 8> kAcronyms{"rx",  "rtx", "gtx", "amd",
                                                             "cpu", "gpu", "usb", "hdmi"};
  return std::find(kAcronyms.begin(), kAcronyms.end(), lowerWord) != kAcronyms.end();
}

std::optional<std::string> readDigitGroup(std::string_view lowerText) {
  const Words words = splitWords(lowerText);
  std::string digits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool hasNext = i + 1 < words.size();
    if (words[i] == "double" && hasNext) {
      if (const auto twice = doubled(words[i + 1])) {
        digits += *twice;
        ++i;
      }
      continue;
    }
    if (words[i] == "triple" && hasNext) {
      if (const auto digit = spokenDigit(words[i + 1])) {
        digits.append(3, *digit);
        ++i;
      }
      continue;
    }
    if (const auto digit = spokenDigit(words[i])) {
      digits.push_back(*digit);
    } else if (const auto number = numberDigits(words[i])) {
      const auto pair = hasNext ? numberDigits(pairOf(words[i], words[i + 1])) : std::nullopt;
      if (pair && *pair != *number) {
        digits += *pair;
        ++i;
      } else {
        digits += *number;
      }
    }
  }
  if (digits.empty()) return std::nullopt;
  return digits;
}

std::optional<std::string> tagTelephone(std::string_view text) {
  const std::string_view typed = trimWhitespace(text);
  const std::string lower = lowercased(typed);
  if (lower.find(',') != std::string::npos) return std::nullopt;
  if (lower.find(" dot ") != std::string::npos) return tagDottedGroups(lower);
  if (lower.find("ssn") != std::string::npos) return tagSocialSecurity(typed, lower);
  if (auto code = tagSpelledCode(typed)) return code;
  return tagPhoneNumber(lower);
}

}  // namespace tavrin::itn
