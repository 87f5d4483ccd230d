#include "foundation/Utf16Text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <limits>

namespace tavrin::foundation {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Calls visit(codePoint, byteStart, byteEnd) for every character, U+FFFD standing in for
// each maximal ill-formed subsequence.
template <typename Visit>
void forEachCodePoint(std::string_view utf8, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int64_t>(utf8.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    visit(c < 0 ? kReplacement : static_cast<char32_t>(c), static_cast<std::size_t>(start),
          static_cast<std::size_t>(i));
  }
}

std::size_t utf16Length(char32_t c) { return c > 0xFFFF ? 2 : 1; }

std::size_t unitsIn(TextUnit unit, char32_t c, std::size_t byteLength) {
  switch (unit) {
    case TextUnit::utf8Byte:
      return byteLength;
    case TextUnit::utf16Unit:
      return utf16Length(c);
    case TextUnit::codePoint:
      return 1;
  }
  return 1;
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) { return Utf16Text(utf8).units(); }

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  const auto length = static_cast<std::int64_t>(utf16.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U16_NEXT(utf16.data(), i, length, c);
    if (U_IS_SURROGATE(c)) c = kReplacement;
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  bool valid = true;
  forEachCodePoint(bytes, [&](char32_t c, std::size_t start, std::size_t end) {
    if (c == kReplacement && bytes.substr(start, end - start) != "\xEF\xBF\xBD") valid = false;
  });
  return valid;
}

std::size_t unfinishedUtf8Tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(U8_MAX_LENGTH - 1, bytes.size()); ++back) {
    const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if (U8_IS_TRAIL(byte)) continue;
    return U8_IS_LEAD(byte) && static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(byte)) >= back ? back : 0;
  }
  return 0;
}

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  forEachCodePoint(bytes, [&](char32_t c, std::size_t start, std::size_t end) {
    if (c == kReplacement) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(start, end - start));
    }
  });
  return out;
}

std::optional<std::size_t> convertOffset(std::string_view utf8, std::size_t offset, TextUnit from,
                                         TextUnit to) {
  std::size_t fromPosition = 0;
  std::size_t toPosition = 0;
  std::optional<std::size_t> result = offset == 0 ? std::optional<std::size_t>{0} : std::nullopt;
  forEachCodePoint(utf8, [&](char32_t c, std::size_t start, std::size_t end) {
    if (fromPosition >= offset) return;
    fromPosition += unitsIn(from, c, end - start);
    toPosition += unitsIn(to, c, end - start);
    if (fromPosition == offset) result = toPosition;
  });
  return result;
}

std::optional<TextRange> convertRange(std::string_view utf8, TextRange range, TextUnit from, TextUnit to) {
  const auto start = convertOffset(utf8, range.location, from, to);
  const auto end = convertOffset(utf8, range.end(), from, to);
  if (!start || !end) return std::nullopt;
  return TextRange{*start, *end - *start};
}

Utf16Text::Utf16Text(std::string_view utf8) {
  assert(utf8.size() < std::numeric_limits<std::uint32_t>::max());
  units_.reserve(utf8.size());
  byteOffsets_.reserve(utf8.size() + 1);
  forEachCodePoint(utf8, [&](char32_t c, std::size_t start, std::size_t) {
    const auto byteStart = static_cast<std::uint32_t>(start);
    if (c > 0xFFFF) {
      units_.push_back(static_cast<char16_t>(U16_LEAD(c)));
      units_.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      // The trail unit maps inside the four-byte sequence, which keeps the table
      // strictly increasing and marks the position as no boundary.
      byteOffsets_.push_back(byteStart);
      byteOffsets_.push_back(byteStart + 1);
    } else {
      units_.push_back(static_cast<char16_t>(c));
      byteOffsets_.push_back(byteStart);
    }
  });
  byteOffsets_.push_back(static_cast<std::uint32_t>(utf8.size()));
}

std::optional<std::size_t> Utf16Text::utf8Offset(std::size_t utf16Offset) const {
  if (utf16Offset > units_.size()) return std::nullopt;
  if (utf16Offset < units_.size() && U16_IS_TRAIL(units_[utf16Offset])) return std::nullopt;
  return byteOffsets_[utf16Offset];
}

std::optional<std::size_t> Utf16Text::utf16Offset(std::size_t utf8Offset) const {
  const auto it = std::lower_bound(byteOffsets_.begin(), byteOffsets_.end(), utf8Offset);
  if (it == byteOffsets_.end() || *it != utf8Offset) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - byteOffsets_.begin());
  if (index < units_.size() && U16_IS_TRAIL(units_[index])) return std::nullopt;
  return index;
}

std::optional<TextRange> Utf16Text::utf8Range(TextRange utf16Range) const {
  const auto start = utf8Offset(utf16Range.location);
  const auto end = utf8Offset(utf16Range.end());
  if (!start || !end) return std::nullopt;
  return TextRange{*start, *end - *start};
}

std::optional<TextRange> Utf16Text::utf16Range(TextRange utf8Range) const {
  const auto start = utf16Offset(utf8Range.location);
  const auto end = utf16Offset(utf8Range.end());
  if (!start || !end) return std::nullopt;
  return TextRange{*start, *end - *start};
}

}  // namespace tavrin::foundation
