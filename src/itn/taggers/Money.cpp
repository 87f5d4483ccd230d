#include "itn/taggers/Money.h"

#include <algorithm>
#include <array>
#include <vector>

#include "itn/Int128.h"
#include "itn/Text.h"
#include "itn/taggers/Cardinal.h"

namespace tavrin::itn {
namespace {

constexpr std::array<std::string_view, 3> kMoneyScales{"trillion", "billion", "million"};
constexpr std::string_view kDollars = " dollars";

struct Currency {
  std::string_view word;
  std::string_view symbol;
};

constexpr std::array<Currency, 2> kSymbolCurrencies{{{"won", "₩"}, {"yen", "¥"}}};

std::string scaledEnding(std::string_view scale, std::string_view currency) {
  return " " + std::string(scale) + " " + std::string(currency);
}

// Cents of a dollar or more carry into the dollars.
std::string dollarsAndCents(std::int64_t dollars, std::int64_t cents) {
  const Int128 whole = Int128{dollars} + cents / 100;
  const std::int64_t rest = cents % 100;
  return "$" + toDecimal(whole) + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// A number with spoken decimal digits after "point": "N.F".
std::optional<std::string> pointAmount(std::string_view text) {
  const auto pieces = splitAll(text, " point ");
  if (pieces.size() != 2) return std::nullopt;
  const auto whole = parseCardinal64(pieces[0]);
  const auto digits = readDigitWords(pieces[1]);
  if (!whole || !digits) return std::nullopt;
  return std::to_string(*whole) + "." + *digits;
}

// Won and yen; nothing read stops the other scaled currencies too.
std::optional<std::string> tagSymbolCurrency(std::string_view lower, bool& stop) {
  for (const auto& currency : kSymbolCurrencies) {
    for (const auto scale : kMoneyScales) {
      const std::string ending = scaledEnding(scale, currency.word);
      if (!lower.ends_with(ending)) continue;
      const auto amount = parseCardinal64(stripTrailingRepeats(lower, ending));
      if (!amount) {
        stop = true;
        return std::nullopt;
      }
      return std::string(currency.symbol) + std::to_string(*amount) + " " + std::string(scale);
    }
  }
  return std::nullopt;
}

std::optional<std::string> tagYuan(std::string_view lower) {
  for (const auto scale : kMoneyScales) {
    const std::string ending = scaledEnding(scale, "yuan");
    if (!lower.ends_with(ending)) continue;
    const std::string_view rest = stripTrailingRepeats(lower, ending);
    const std::string suffix = " " + std::string(scale) + " yuan";
    if (rest.find(" point ") != std::string_view::npos) {
      if (const auto amount = pointAmount(rest)) return *amount + suffix;
      return std::nullopt;
    }
    if (const auto amount = parseCardinal64(rest)) return std::to_string(*amount) + suffix;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> tagScaledDollars(std::string_view lower, std::string_view typed) {
  for (const auto scale : kMoneyScales) {
    if (!lower.ends_with(scaledEnding(scale, "dollars"))) continue;
    const std::string_view rest = lower.substr(0, lower.size() - scale.size() - kDollars.size() - 1);
    const std::size_t scaleStart =
        typed.size() - originalSuffix(typed, scale.size() + kDollars.size()).size();
    const std::size_t scaleEnd = typed.size() - originalSuffix(typed, kDollars.size()).size();
    const std::string typedScale(typed.substr(scaleStart, scaleEnd - scaleStart));
    if (rest.find(" point ") != std::string_view::npos) {
      if (const auto amount = pointAmount(rest)) return "$" + *amount + " " + typedScale;
      return std::nullopt;
    }
    if (const auto amount = parseCardinal64(rest)) return "$" + std::to_string(*amount) + " " + typedScale;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> tagDecimalDollars(std::string_view lower) {
  if (lower.ends_with(kDollars) && lower.find(" point ") != std::string_view::npos) {
    const std::string_view rest = stripTrailingRepeats(lower, kDollars);
    const auto at = rest.find(" point ");
    if (at != std::string_view::npos) {
      const auto whole = parseCardinal64(rest.substr(0, at));
      const auto digits = readDigitWords(rest.substr(at + 7));
      if (whole && digits) return "$" + std::to_string(*whole) + "." + *digits;
    }
  }
  if (lower.starts_with("point ") && lower.ends_with(kDollars) && lower.size() >= 14) {
    if (const auto digits = readDigitWords(lower.substr(6, lower.size() - 6 - kDollars.size())))
      return "$." + *digits;
  }
  return std::nullopt;
}

// "N dollars and C cents"; whether a joining phrase was found decides what is tried next.
std::optional<std::string> tagJoinedCents(std::string_view lower, bool& foundPhrase) {
  if (!lower.ends_with(" cents") && !lower.ends_with(" cent")) return std::nullopt;
  for (const std::string_view phrase : {" united states dollars and ", " dollar and ", " dollars and "}) {
    const auto at = lower.find(phrase);
    if (at == std::string_view::npos) continue;
    foundPhrase = true;
    const auto dollars = parseCardinal64(lower.substr(0, at));
    const auto centsText =
        stripTrailingRepeats(stripTrailingRepeats(lower.substr(at + phrase.size()), " cents"), " cent");
    const auto cents = parseCardinal64(centsText);
    if (!dollars || !cents) return std::nullopt;
    return dollarsAndCents(*dollars, *cents);
  }
  return std::nullopt;
}

std::optional<std::string> tagDollarsThenCents(std::string_view lower) {
  const auto at = lower.find(" dollars ");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = lower.substr(at + 9);
  // Without the word "cents" only a number below a dollar reads as cents.
  const bool saysCents = after.ends_with(" cents");
  const auto cents = parseCardinal64(saysCents ? stripTrailingRepeats(after, " cents") : after);
  const auto dollars = parseCardinal64(lower.substr(0, at));
  if (!dollars || !cents || (!saysCents && (*cents < 1 || *cents > 99))) return std::nullopt;
  return dollarsAndCents(*dollars, *cents);
}

std::optional<std::string> tagPlainAmount(std::string_view lower) {
  if (lower == "one dollar") return "$1";
  for (const std::string_view unit : {" dollar", " dollars"}) {
    if (!lower.ends_with(unit)) continue;
    if (const auto amount = parseDollarWords(stripTrailingRepeats(lower, unit)))
      return "$" + std::to_string(*amount);
  }
  if (lower == "one cent") return "$0.01";
  if (lower.ends_with(" cents")) {
    if (const auto cents = parseCardinal64(stripTrailingRepeats(lower, " cents")))
      return dollarsAndCents(0, *cents);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readDigitWords(std::string_view lowerText) {
  static constexpr std::array<std::string_view, 10> kDigits{"zero", "one", "two",   "three", "four",
                                                            "five", "six", "seven", "eight", "nine"};
  std::string digits;
  for (const auto word : splitWords(lowerText)) {
    if (word == "o" || word == "oh") {
      digits.push_back('0');
      continue;
    }
    const auto found = std::find(kDigits.begin(), kDigits.end(), word);
    if (found == kDigits.end()) return std::nullopt;
    digits.push_back(static_cast<char>('0' + (found - kDigits.begin())));
  }
  return digits;
}

std::optional<std::int64_t> parseDollarWords(std::string_view lowerText) {
  const auto words = splitWords(lowerText);
  if (words.size() >= 2 && words.back() == "hundred") {
    const auto hundreds = parseCardinal64(joinWords({words.begin(), words.end() - 1}));
    if (hundreds && *hundreds <= INT64_MAX / 100) return *hundreds * 100;
  }
  if (words.size() >= 2) {
    const auto head = parseCardinal64(words[0]);
    const auto rest = parseCardinal64(joinWords({words.begin() + 1, words.end()}));
    if (head && *head >= 1 && *head <= 9 && rest && *rest >= 10 && *rest <= 99) return *head * 100 + *rest;
  }
  return parseCardinal64(lowerText);
}

bool canStartMoney(std::string_view lowerWord) {
  return lowerWord == "point" || canStartCardinalWords(lowerWord);
}

std::optional<std::string> tagMoney(std::string_view text) {
  const std::string_view typed = trimWhitespace(text);
  const std::string lower = lowercased(typed);
  if (lower == "one dollars") return std::nullopt;
  bool skipYuan = false;
  if (auto amount = tagSymbolCurrency(lower, skipYuan)) return amount;
  if (!skipYuan) {
    if (auto amount = tagYuan(lower)) return amount;
  }
  if (auto amount = tagScaledDollars(lower, typed)) return amount;
  if (auto amount = tagDecimalDollars(lower)) return amount;
  bool foundPhrase = false;
  if (auto amount = tagJoinedCents(lower, foundPhrase)) return amount;
  if (!foundPhrase) {
    if (auto amount = tagDollarsThenCents(lower)) return amount;
  }
  return tagPlainAmount(lower);
}

}  // namespace tavrin::itn
