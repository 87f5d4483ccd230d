#include "itn/taggers/Electronic.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "itn/Text.h"

namespace tavrin::itn {
namespace {

struct UrlPrefix {
  std::string_view spoken;
  std::string_view written;
};

constexpr std::array<UrlPrefix, 5> kUrlPrefixes{{
    {"h t t p s colon slash slash ", "https://"},
    {"h t t p colon slash slash ", "http://"},
    {"https colon slash slash ", "https://"},
    {"http colon slash slash ", "http://"},
    {"w w w dot ", "www."},
}};

constexpr std::array<std::string_view, 10> kDigitNames{"zero", "one", "two",   "three", "four",
                                                       "five", "six", "seven", "eight", "nine"};

constexpr std::array<std::string_view, 27> kTopLevelDomains{
    "com", "org", "net",  "io",  "ai", "co", "edu", "gov", "app", "dev", "uk", "de", "fr", "ca",
    "au",  "jp",  "info", "biz", "tv", "eu", "nl",  "ch",  "se",  "ru",  "cn", "br", "es"};

std::optional<std::string_view> digitOf(std::string_view word) {
  const auto found = std::find(kDigitNames.begin(), kDigitNames.end(), word);
  if (found == kDigitNames.end()) return std::nullopt;
  static constexpr std::string_view kDigits = "0123456789";
  return kDigits.substr(static_cast<std::size_t>(found - kDigitNames.begin()), 1);
}

std::optional<std::string_view> separatorOf(std::string_view word) {
  if (word == "dot") return ".";
  if (word == "dash" || word == "hyphen") return "-";
  return std::nullopt;
}

std::string convertUserWord(std::string_view word) {
  const std::string lower = lowercased(word);
  if (lower == "o" || lower == "oh") return "0";
  if (const auto digit = digitOf(lower)) return std::string(*digit);
  if (const auto separator = separatorOf(lower)) return std::string(*separator);
  if (lower == "underscore") return "_";
  if (word.size() == 1) return std::string(word);
  return lower;
}

std::optional<std::string> tagEmail(std::string_view trimmed, std::string_view lower) {
  const auto lowerAt = lower.find(" at ");
  if (lowerAt == std::string_view::npos) return std::nullopt;
  const std::string_view domain = lower.substr(lowerAt + 4);
  if (domain.find(" dot ") == std::string_view::npos) return std::nullopt;
  const auto typedAt = trimmed.find(" at ");
  const std::string_view user =
      trimmed.substr(0, typedAt != std::string_view::npos ? typedAt : originalOffset(trimmed, lowerAt));
  std::string address;
  const auto words = splitWords(user);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A leading "dot" is a word of the sentence, not part of the address.
    if (i == 0 && lowercased(words[i]) == "dot") {
      address.append(words[i]).append(" ");
    } else {
      address += convertUserWord(words[i]);
    }
  }
  return address + "@" + convertSpokenSymbols(domain);
}

using Words = std::span<const std::string_view>;

bool isSpelledUserWord(std::string_view word) {
  return word.size() == 1 || digitOf(word) || separatorOf(word) || word == "underscore" || word == "oh";
}

// One label of a host: spelled letters, optionally closed by one longer word ("g mail").
bool isLabel(Words words) {
  if (words.empty()) return false;
  return std::all_of(words.begin(), words.end() - 1, [](std::string_view word) { return word.size() == 1; });
}

bool isTopLevelDomain(Words label) {
  std::string joined;
  for (const auto word : label) joined.append(word);
  return std::find(kTopLevelDomains.begin(), kTopLevelDomains.end(), joined) != kTopLevelDomains.end();
}

// Labels alternating with "dot", the last a known top-level domain, then an optional path.
bool isHostShaped(Words words) {
  const auto pathStart = std::find(words.begin(), words.end(), "slash");
  for (auto word = pathStart; word != words.end(); word += 2) {
    if (*word != "slash" || word + 1 == words.end()) return false;
  }
  const Words host = words.first(static_cast<std::size_t>(pathStart - words.begin()));
  std::size_t labelStart = 0;
  std::size_t labels = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != "dot") continue;
    const Words label = host.subspan(labelStart, i - labelStart);
    if (!isLabel(label)) return false;
    ++labels;
    if (i == host.size() && !isTopLevelDomain(label)) return false;
    labelStart = i + 1;
  }
  return labels >= 2;
}

bool isAddressShaped(std::string_view lower) {
  std::string_view rest = lower;
  for (const auto& prefix : kUrlPrefixes) {
    if (rest.starts_with(prefix.spoken)) {
      rest.remove_prefix(prefix.spoken.size());
      break;
    }
  }
  const auto words = splitWords(rest);
  const auto at = std::find(words.begin(), words.end(), "at");
  if (at == words.end()) return isHostShaped(words);
  const Words user(words.begin(), at);
  const bool userShaped =
      user.size() == 1 || (!user.empty() && std::all_of(user.begin(), user.end(), isSpelledUserWord));
  return userShaped && isHostShaped(Words(at + 1, words.end()));
}

}  // namespace

std::string convertSpokenSymbols(std::string_view lowerText) {
  std::string converted;
  for (const auto word : splitWords(lowerText)) {
    if (word == "oh") {
      converted += "0";
    } else if (const auto digit = digitOf(word)) {
      converted += *digit;
    } else if (const auto separator = separatorOf(word)) {
      converted += *separator;
    } else if (word == "slash") {
      converted += "/";
    } else if (word == "colon") {
      converted += ":";
    } else {
      converted += word;
    }
  }
  return converted;
}

std::optional<std::string> tagElectronic(std::string_view text) {
  const std::string_view trimmed = trimWhitespace(text);
  const std::string lower = lowercased(trimmed);
  if (auto email = tagEmail(trimmed, lower)) return email;
  for (const auto& prefix : kUrlPrefixes) {
    if (std::string_view(lower).starts_with(prefix.spoken)) {
      return std::string(prefix.written) +
             convertSpokenSymbols(std::string_view(lower).substr(prefix.spoken.size()));
    }
  }
  if (lower.find(" dot ") == std::string::npos) return std::nullopt;
  std::string converted = convertSpokenSymbols(lower);
  if (converted.find('.') == std::string::npos) return std::nullopt;
  return converted;
}

std::optional<std::string> tagElectronicInSentence(std::string_view text) {
  if (!isAddressShaped(lowercased(trimWhitespace(text)))) return std::nullopt;
  return tagElectronic(text);
}

}  // namespace tavrin::itn
