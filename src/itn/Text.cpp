#include "itn/Text.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace tavrin::itn {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code point starting at offset, or a negative value for an ill-formed sequence;
// offset moves past it either way.
UChar32 nextCodePoint(std::string_view text, std::int32_t& offset) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, static_cast<std::int32_t>(text.size()),
          c);
  return c;
}

// White space; ASCII, by far the most common case, is answered without a property lookup.
bool isSeparator(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return foundation::isWhitespace(static_cast<char32_t>(c));
}

}  // namespace

std::string lowercased(std::string_view text) {
  if (!isAscii(text)) return foundation::lowercased(text);
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string upperCaseFirst(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t end = 0;
  nextCodePoint(text, end);
  return foundation::uppercased(text.substr(0, static_cast<std::size_t>(end))) +
         std::string(text.substr(static_cast<std::size_t>(end)));
}

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  std::int32_t wordStart = -1;
  while (offset < length) {
    const std::int32_t here = offset;
    // ASCII needs no decoding: one byte, one character.
    UChar32 c = static_cast<unsigned char>(text[static_cast<std::size_t>(here)]);
    if (c < 0x80) {
      ++offset;
    } else {
      c = nextCodePoint(text, offset);
    }
    const bool space = c >= 0 && isSeparator(c);
    if (space && wordStart >= 0) {
      words.push_back(
          text.substr(static_cast<std::size_t>(wordStart), static_cast<std::size_t>(here - wordStart)));
      wordStart = -1;
    } else if (!space && wordStart < 0) {
      wordStart = here;
    }
  }
  if (wordStart >= 0) words.push_back(text.substr(static_cast<std::size_t>(wordStart)));
  return words;
}

std::string joinWords(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined.append(separator);
    joined.append(words[i]);
  }
  return joined;
}

std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string digitsOnly(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::string_view stripLeadingRepeats(std::string_view text, std::string_view piece) {
  while (!piece.empty() && text.starts_with(piece)) text.remove_prefix(piece.size());
  return text;
}

std::string_view stripTrailingRepeats(std::string_view text, std::string_view piece) {
  while (!piece.empty() && text.ends_with(piece)) text.remove_suffix(piece.size());
  return text;
}

std::size_t originalOffset(std::string_view original, std::size_t lowerOffset) {
  if (isAscii(original)) return std::min(lowerOffset, original.size());
  const auto length = static_cast<std::int32_t>(original.size());
  std::int32_t offset = 0;
  std::size_t lowered = 0;
  while (offset < length && lowered < lowerOffset) {
    const std::int32_t here = offset;
    nextCodePoint(original, offset);
    lowered +=
        lowercased(original.substr(static_cast<std::size_t>(here), static_cast<std::size_t>(offset - here)))
            .size();
  }
  return static_cast<std::size_t>(offset);
}

std::string_view originalSuffix(std::string_view original, std::size_t lowerLength) {
  if (isAscii(original)) return original.substr(original.size() - std::min(lowerLength, original.size()));
  const std::size_t lowerTotal = lowercased(original).size();
  const std::size_t target = lowerTotal - std::min(lowerLength, lowerTotal);
  return original.substr(originalOffset(original, target));
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAsciiPunctuation(char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

}  // namespace tavrin::itn
