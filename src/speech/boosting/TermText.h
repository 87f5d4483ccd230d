#pragma once
// The character classes and text steps the vocabulary components are written in:
// Unicode general categories of code points, and the normalisation every written
// comparison of the rescorer goes through. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vocalframe::boosting::text {

// Every code point of UTF-8 text; ill-formed bytes read as U+FFFD.
std::u32string scalars(std::string_view text);
// Every code point with its byte range in the text.
struct Scalar {
  char32_t value;
  std::size_t begin;
  std::size_t end;
};
std::vector<Scalar> scalarRanges(std::string_view text);
void appendScalar(std::string& out, char32_t c);

bool isControlOrFormat(char32_t c);     // Cc, Cf
bool isDecimalDigit(char32_t c);        // Nd
bool isLetterOrMark(char32_t c);        // L, M
bool isSpaceSeparator(char32_t c);      // Zs
bool isLetterMarkOrNumber(char32_t c);  // L, M, N
bool isUppercase(char32_t c);           // the Uppercase property
bool isLowercase(char32_t c);           // the Lowercase property

// Lower-cased; letters, marks, digits, apostrophes and hyphens kept; spaces, tabs and
// line feeds make one space between words; everything else dropped; trimmed.
std::string normalize(std::string_view text);
// Non-empty pieces between single spaces.
std::vector<std::string_view> words(std::string_view text);
// Similarity 1 − d / m over lower-cased user-perceived characters; 1 for two empty texts.
float similarity(std::string_view first, std::string_view second);

}  // namespace vocalframe::boosting::text
