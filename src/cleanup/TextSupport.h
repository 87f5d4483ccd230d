#pragma once
// Character classes and string operations clean-up is written in terms of: UTF-8
// text, ranges as byte offsets, classes by Unicode general category. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::cleanup::text {

// A half-open range of byte offsets into a UTF-8 string.
struct ByteRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const ByteRange&) const = default;
  size_t size() const { return end - begin; }
};

// Both non-empty and neither ends before the other begins; touching ranges do not overlap.
bool overlaps(ByteRange a, ByteRange b);

// Decodes the scalar at offset; advances offset. Ill-formed bytes decode as U+FFFD.
char32_t nextScalar(std::string_view s, size_t& offset);
std::u32string scalars(std::string_view s);
void appendScalar(std::string& out, char32_t c);

bool isPunctuation(char32_t c);          // general category P
bool isLetter(char32_t c);               // general category L
bool isLowercaseLetter(char32_t c);      // general category Ll
bool isNumber(char32_t c);               // has a numeric type (digits, superscripts, fractions)
bool isLetterMarkOrNumber(char32_t c);   // general category L, M or N
bool isWhiteSpace(char32_t c);           // the White_Space property
bool isWhitespaceOrNewline(char32_t c);  // category Z, U+0009..U+000D, U+0085
bool isAlphabetic(char32_t c);           // the Alphabetic property
bool isSpaceOrTab(char32_t c);           // category Zs or U+0009: white space that is not a line break

std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

std::string_view trimWhitespaceAndNewlines(std::string_view s);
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

// User-perceived characters (extended grapheme clusters).
size_t characterCount(std::string_view s);
std::vector<std::string_view> characters(std::string_view s);

// Offsets in UTF-16 code units.
size_t utf16Length(std::string_view s);
size_t utf16Offset(std::string_view s, size_t byteOffset);
// The byte offset of a UTF-16 offset; npos when it lies past the end or inside a scalar.
size_t byteOffsetOfUtf16(std::string_view s, size_t utf16Offset);

bool isValidUtf8(std::string_view s);

}  // namespace tavrin::cleanup::text

namespace tavrin::cleanup::text {

// One match of a pattern: the whole match and its groups (an unmatched group is
// {npos, npos}), as byte ranges of the searched text.
struct RegexMatch {
  ByteRange whole;
  std::vector<ByteRange> groups;
};

// An ICU regular expression compiled once; matching is thread-safe.
class Regex {
 public:
  // A pattern that does not compile matches nothing.
  explicit Regex(std::string_view pattern, bool caseInsensitive = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool valid() const;
  std::vector<RegexMatch> findAll(std::string_view text) const;
  bool matches(std::string_view text) const;  // the whole text
  bool search(std::string_view text) const;   // anywhere

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tavrin::cleanup::text
