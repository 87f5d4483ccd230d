#pragma once
// UTF-8 text as UTF-16 code units, with offsets in bytes, UTF-16 units and code points.
// Text ranges in dictated text count UTF-16 units, the accessibility bus counts code
// points and our strings are UTF-8; these functions translate between the three.
// Ill-formed UTF-8 never fails: each maximal ill-formed subsequence counts as one
// U+FFFD (one code point, one UTF-16 unit). Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::foundation {

// A half-open range [location, location + length) in some unit.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;

  std::size_t end() const { return location + length; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

enum class TextUnit { utf8Byte, utf16Unit, codePoint };

std::u16string toUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);
bool isValidUtf8(std::string_view bytes);
// How many last bytes begin a character that is cut off (a lead byte and fewer trail bytes than
// it takes), as a text received in pieces may end; 0 when the last character is whole.
std::size_t unfinishedUtf8Tail(std::string_view bytes);
// The text with every ill-formed subsequence replaced by U+FFFD; valid text unchanged.
std::string validUtf8(std::string_view bytes);

// Converts an offset into `utf8` between units. Empty when the offset lies past the end
// or inside one character (a code point, or a surrogate pair for UTF-16 units).
std::optional<std::size_t> convertOffset(std::string_view utf8, std::size_t offset, TextUnit from,
                                         TextUnit to);
std::optional<TextRange> convertRange(std::string_view utf8, TextRange range, TextUnit from, TextUnit to);

// UTF-8 text converted once to UTF-16, keeping the map back to byte offsets so that
// many ranges (for example every match of several patterns) convert cheaply.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view utf8);

  const std::u16string& units() const { return units_; }
  std::size_t utf8Size() const { return byteOffsets_.back(); }

  // Byte offset of a UTF-16 offset; empty past the end or between two surrogates.
  std::optional<std::size_t> utf8Offset(std::size_t utf16Offset) const;
  // UTF-16 offset of a byte offset; empty past the end or inside a character.
  std::optional<std::size_t> utf16Offset(std::size_t utf8Offset) const;
  std::optional<TextRange> utf8Range(TextRange utf16Range) const;
  std::optional<TextRange> utf16Range(TextRange utf8Range) const;

 private:
  static constexpr std::uint32_t kInsidePair = UINT32_MAX;

  std::u16string units_;
  // byteOffsets_[i] is the byte offset where UTF-16 unit i starts (kInsidePair for the
  // second unit of a surrogate pair); one extra entry holds the total size.
  std::vector<std::uint32_t> byteOffsets_;
};

}  // namespace tavrin::foundation
