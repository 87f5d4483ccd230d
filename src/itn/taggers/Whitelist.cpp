#include "itn/taggers/Whitelist.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "itn/Text.h"

namespace tavrin::itn {
namespace {

struct WhitelistEntry {
  std::string_view spoken;
  std::string_view written;
  bool wholeTextOnly;
};

constexpr std::array<WhitelistEntry, 12> kWhitelist{{
    {"l g a eleven fifty", "LGA 1150", false},
    {"p c i e x eight", "PCIe x8", true},
    {"s and p five hundred", "S&P 500", false},
    {"seven eleven", "7-eleven", false},
    {"cat five e", "CAT5e", true},
    {"c u d n n", "cuDNN", true},
    {"r t x", "RTX", true},
    {"for example", "e.g.", false},
    {"doctor", "dr.", false},
    {"misses", "mrs.", false},
    {"mister", "mr.", false},
    {"saint", "st.", false},
}};

struct PunctuationWord {
  std::string_view spoken;
  std::string_view symbol;
};

constexpr std::array<PunctuationWord, 38> kPunctuation{{
    {"exclamation point", "!"},
    {"exclamation mark", "!"},
    {"question mark", "?"},
    {"open parenthesis", "("},
    {"close parenthesis", ")"},
    {"left parenthesis", "("},
    {"right parenthesis", ")"},
    {"open bracket", "["},
    {"close bracket", "]"},
    {"left bracket", "["},
    {"right bracket", "]"},
    {"open brace", "{"},
    {"close brace", "}"},
    {"left brace", "{"},
    {"right brace", "}"},
    {"double quote", "\""},
    {"single quote", "'"},
    {"forward slash", "/"},
    {"back slash", "\\"},
    {"period", "."},
    {"dot", "."},
    {"comma", ","},
    {"colon", ":"},
    {"semicolon", ";"},
    {"hyphen", "-"},
    {"dash", "-"},
    {"ellipsis", "..."},
    {"ampersand", "&"},
    {"asterisk", "*"},
    {"at sign", "@"},
    {"hash", "#"},
    {"percent", "%"},
    {"plus", "+"},
    {"equals", "="},
    {"tilde", "~"},
    {"underscore", "_"},
    {"pipe", "|"},
    {"slash", "/"},
}};

bool isWordCharacterBefore(std::string_view text, std::size_t offset) {
  if (offset == 0) return false;
  UChar32 c;
  auto at = static_cast<std::int32_t>(offset);
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, at, c);
  return c >= 0 && u_isalnum(c);
}

bool isWordCharacterAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  UChar32 c;
  auto at = static_cast<std::int32_t>(offset);
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  return c >= 0 && u_isalnum(c);
}

// The first occurrence of phrase in text that stands as whole words.
std::size_t findWholeWords(std::string_view text, std::string_view phrase) {
  for (auto at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
    if (!isWordCharacterBefore(text, at) && !isWordCharacterAt(text, at + phrase.size())) return at;
  }
  return std::string_view::npos;
}

bool startsWithUpperCase(std::string_view text) {
  if (text.empty()) return false;
  UChar32 c;
  std::int32_t at = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  return c >= 0 && u_isUUppercase(c);
}

// Replaces the first whole-word occurrence of entry.spoken in working.
void rewriteFirst(std::string& working, const WhitelistEntry& entry) {
  const std::string lower = lowercased(working);
  const auto lowerAt = findWholeWords(lower, entry.spoken);
  if (lowerAt == std::string::npos) return;
  const std::size_t start = originalOffset(working, lowerAt);
  const std::size_t end = originalOffset(working, lowerAt + entry.spoken.size());
  const std::string replacement = startsWithUpperCase(std::string_view(working).substr(start))
                                      ? upperCaseFirst(entry.written)
                                      : std::string(entry.written);
  working.replace(start, end - start, replacement);
}

}  // namespace

std::optional<std::string> tagWhitelist(std::string_view text) {
  const std::string lower = lowercased(text);
  const std::string_view whole = trimWhitespace(lower);
  std::string working(text);
  bool changed = false;
  for (const auto& entry : kWhitelist) {
    if (entry.wholeTextOnly) {
      if (whole == entry.spoken) return std::string(entry.written);
      continue;
    }
    if (findWholeWords(lower, entry.spoken) == std::string::npos) continue;
    rewriteFirst(working, entry);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return working;
}

std::optional<std::string> tagPunctuation(std::string_view text) {
  const std::string lower = lowercased(text);
  const std::string_view probe = trimWhitespace(lower);
  for (const auto& word : kPunctuation) {
    if (probe == word.spoken) return std::string(word.symbol);
  }
  return std::nullopt;
}

bool canStartPunctuation(std::string_view lowerWord) {
  return std::any_of(kPunctuation.begin(), kPunctuation.end(), [lowerWord](const PunctuationWord& word) {
    return word.spoken.substr(0, word.spoken.find(' ')) == lowerWord;
  });
}

std::optional<std::string> tagPunctuationInSentence(std::string_view text) {
  if (lowercased(trimWhitespace(text)) == "dot") return std::nullopt;
  return tagPunctuation(text);
}

}  // namespace tavrin::itn
