#include "itn/taggers/Telephone.h"

#include <algorithm>
#include <array>
#include <vector>

#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"
#include "itn/taggers/SpelledCode.h"

namespace tavrin::itn {
namespace {

using PhoneWords = std::vector<std::string_view>;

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

// What a run of phone words reads as.
struct DigitReading {
  std::string digits;
  bool everyWordRead = true;
  // Some digits came from a number word of two digits or more ("twenty", "twenty three").
  bool numberWordGroups = false;
};

DigitReading readPhoneDigits(const PhoneWords& words) {
  DigitReading reading;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool hasNext = i + 1 < words.size();
    if (words[i] == "double" && hasNext) {
      if (const auto twice = doubled(words[i + 1])) {
        reading.digits += *twice;
        reading.numberWordGroups = reading.numberWordGroups || !spokenDigit(words[i + 1]);
        ++i;
      } else {
        reading.everyWordRead = false;
      }
      continue;
    }
    if (words[i] == "triple" && hasNext) {
      if (const auto digit = spokenDigit(words[i + 1])) {
        reading.digits.append(3, *digit);
        ++i;
      } else {
        reading.everyWordRead = false;
      }
      continue;
    }
    if (const auto digit = spokenDigit(words[i])) {
      reading.digits.push_back(*digit);
    } else if (const auto number = numberDigits(words[i])) {
      reading.numberWordGroups = true;
      const auto pair = hasNext ? numberDigits(pairOf(words[i], words[i + 1])) : std::nullopt;
      if (pair && *pair != *number) {
        reading.digits += *pair;
        ++i;
      } else {
        reading.digits += *number;
      }
    } else {
      reading.everyWordRead = false;
    }
  }
  return reading;
}

// "192 dot 168 dot ..." read group by group; every group must give a digit.
std::optional<std::string> tagDottedGroups(std::string_view lower) {
  std::string result;
  for (const auto piece : splitAll(lower, " dot ")) {
    const PhoneWords words = splitWords(piece);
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
      } else {
        return std::nullopt;  // a word that is not part of the address would be lost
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
  // Every word after the label must be read, and nine digits are the whole number.
  const DigitReading reading = readPhoneDigits(splitWords(rest));
  if (!reading.everyWordRead || reading.digits.size() != 9) return std::nullopt;
  const std::string& digits = reading.digits;
  const std::size_t labelStart = originalOffset(typed, at);
  const std::string_view label = typed.substr(labelStart, originalOffset(typed, at + 3) - labelStart);
  const std::string_view before = trimWhitespace(lower.substr(0, at));
  std::string result = before.empty() ? "" : std::string(before) + " ";
  return result + std::string(label) + " is " + digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" +
         digits.substr(5, 4);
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
std::optional<CountryCode> readCountryCode(const PhoneWords& words) {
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

// Number words side by side make one digit string only at a telephone number's length;
// otherwise they are numbers said one after another ("twenty twenty", "nine ninety eight").
bool isPhoneLength(std::size_t digitCount) { return digitCount == 7 || digitCount == 10 || digitCount == 11; }

// Words before the number ("call") are kept as typed; every word from the number on must
// be read, so that no word is lost.
std::optional<std::string> tagPhoneNumber(std::string_view typed, std::string_view lower) {
  const PhoneWords words = splitWords(lower);
  const PhoneWords typedWords = splitWords(typed);
  if (typedWords.size() != words.size()) return std::nullopt;
  if (std::none_of(words.begin(), words.end(), isPhoneWord)) return std::nullopt;
  if (std::any_of(words.begin(), words.end(),
                  [](std::string_view word) { return cardinalScaleValue(word).has_value(); })) {
    return std::nullopt;
  }
  const auto first = static_cast<std::size_t>(
      std::find_if(words.begin(), words.end(),
                   [](std::string_view word) { return word == "plus" || isPhoneWord(word); }) -
      words.begin());
  const bool plus = words[first] == "plus" && first + 1 < words.size();
  PhoneWords digitWords(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
  std::optional<CountryCode> code;
  if (plus) {
    const PhoneWords afterPlus(digitWords.begin() + 1, digitWords.end());
    code = readCountryCode(afterPlus);
    if (!code) return std::nullopt;  // "plus" would be lost
    digitWords.assign(afterPlus.begin() + static_cast<std::ptrdiff_t>(code->wordsUsed), afterPlus.end());
  }
  const DigitReading reading = readPhoneDigits(digitWords);
  if (reading.digits.empty() || !reading.everyWordRead) return std::nullopt;
  if (!plus && reading.digits.size() <= 2) return std::nullopt;
  if (reading.numberWordGroups && !isPhoneLength(reading.digits.size())) return std::nullopt;
  const std::string grouped = groupPhoneDigits(reading.digits);
  const std::string number = code ? "+" + code->code + " " + grouped : grouped;
  const std::string_view lead =
      trimWhitespace(typed.substr(0, static_cast<std::size_t>(typedWords[first].data() - typed.data())));
  return lead.empty() ? number : std::string(lead) + " " + number;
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
  DigitReading reading = readPhoneDigits(splitWords(lowerText));
  if (reading.digits.empty()) return std::nullopt;
  return std::move(reading.digits);
}

std::optional<std::string> tagTelephone(std::string_view text) {
  const std::string_view typed = trimWhitespace(text);
  const std::string lower = lowercased(typed);
  if (lower.find(',') != std::string::npos) return std::nullopt;
  if (lower.find(" dot ") != std::string::npos) return tagDottedGroups(lower);
  if (lower.find("ssn") != std::string::npos) return tagSocialSecurity(typed, lower);
  if (auto code = tagSpelledCode(typed)) return code;
  return tagPhoneNumber(typed, lower);
}

}  // namespace tavrin::itn
