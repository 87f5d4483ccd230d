#pragma once
// Character classes and string operations clean-up's rules are written in: UTF-8
// text, ranges as byte offsets, classes by Unicode general category, on top of the
// common Unicode helpers. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"

namespace tavrin::cleanup::text {

// A half-open range of byte offsets into a UTF-8 string.
struct ByteRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const ByteRange&) const = default;
  size_t size() const { return end - begin; }

  static ByteRange of(foundation::TextRange range) { return {range.location, range.end()}; }
};

// Both non-empty and neither ends before the other begins; touching ranges do not overlap.
bool overlaps(ByteRange a, ByteRange b);

// Decodes the scalar at offset; advances offset. Ill-formed bytes decode as U+FFFD.
char32_t nextScalar(std::string_view s, size_t& offset);
std::u32string scalars(std::string_view s);
void appendScalar(std::string& out, char32_t c);

bool isPunctuation(char32_t c);         // general category P
bool isLetter(char32_t c);              // general category L
bool isLowercaseLetter(char32_t c);     // general category Ll
bool isNumber(char32_t c);              // has a numeric type (digits, superscripts, fractions)
bool isLetterMarkOrNumber(char32_t c);  // general category L, M or N
bool isAlphabetic(char32_t c);          // the Alphabetic property
bool isSpaceOrTab(char32_t c);          // category Zs or U+0009: white space that is not a line break

std::string_view trimPunctuation(std::string_view s);
// Trims both ends of scalars for which the predicate holds.
std::string_view trimScalars(std::string_view s, bool (*predicate)(char32_t));
// Trims both ends of scalars in the given ASCII set.
std::string_view trimCharacters(std::string_view s, std::string_view asciiSet);

// Pieces between runs of White_Space characters.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view s);
// Pieces between occurrences of a separator, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view s, std::string_view separator);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// The scalars of s that are numbers, in order.
std::string digitsOf(std::string_view s);
// The scalars of s that are letters or numbers, in order.
std::string lettersAndDigitsOf(std::string_view s);

}  // namespace tavrin::cleanup::text
