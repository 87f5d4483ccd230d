#pragma once
// The text conventions every tagger shares: trimming and lower-casing (from the
// foundation's Unicode helpers), splitting into words, and mapping positions found in a
// lower-cased copy back onto the text as typed. Pure functions over UTF-8; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/UnicodeText.h"

namespace tavrin::itn {

// The full Unicode default lower-case mapping, shared with the rest of the system; ASCII
// text, what taggers read nearly always, is mapped without the Unicode tables.
std::string lowercased(std::string_view text);

// Removes leading and trailing White_Space characters; the result is a slice of text.
inline std::string_view trimWhitespace(std::string_view text) { return foundation::trimmed(text); }

// Upper-cases the first character of text by the full mapping, keeping the rest.
std::string upperCaseFirst(std::string_view text);

// Cuts at every White_Space character and drops empty pieces.
std::vector<std::string_view> splitWords(std::string_view text);

std::string joinWords(const std::vector<std::string_view>& words, std::string_view separator = " ");

// Cuts at every occurrence of separator, keeping empty pieces.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator);

// The ASCII digits of text, in order.
std::string digitsOnly(std::string_view text);

// Removes every leading (or trailing) repetition of piece.
std::string_view stripLeadingRepeats(std::string_view text, std::string_view piece);
std::string_view stripTrailingRepeats(std::string_view text, std::string_view piece);

// Where a byte offset of lowercased(original) falls in original: the first character
// boundary of original whose lower-cased prefix reaches that offset.
std::size_t originalOffset(std::string_view original, std::size_t lowerOffset);

// The ending of original that lower-cases to the last lowerLength bytes of lowercased(original),
// cut at a character boundary.
std::string_view originalSuffix(std::string_view original, std::size_t lowerLength);

bool isAsciiLetter(char c);
bool isAsciiPunctuation(char c);

}  // namespace tavrin::itn
