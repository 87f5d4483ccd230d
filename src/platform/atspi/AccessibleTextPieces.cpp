#include "platform/atspi/AccessibleTextPieces.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/ReaderWords.h"
#include "foundation/UnicodeText.h"

namespace tavrin::platform {
namespace {

using foundation::TextBreak;
using foundation::TextBreakKind;

std::u16string_view unitsOf(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The starts of the segments that end at `breaks`: 0, and each break before the text's end that
// `keeps`.
template <typename Keeps>
std::vector<int> segmentStarts(const std::vector<TextBreak>& breaks, Keeps keeps) {
  std::vector<int> starts{0};
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
    if (keeps(breaks[i])) starts.push_back(static_cast<int>(breaks[i].offset));
  return starts;
}

bool everyBreak(const TextBreak&) { return true; }

// A word piece is a word with the spaces and punctuation after it, within its sentence.
std::vector<int> wordStarts(std::u16string_view units) {
  const std::vector<std::size_t> starts = foundation::readerWordStarts(units);
  return std::vector<int>(starts.begin(), starts.end());
}

// Where the pieces that boundaries of `type` cut `text` into begin, the first at 0. A line ends
// where a line must end; a paragraph where a line must end after a character of Unicode's
// paragraph separator class (a line feed, a carriage return, U+0085, U+2029; CR LF ends one), so
// that a line separator (U+2028) ends a line within its paragraph.
std::vector<int> textPieceStarts(const QString& text, QAccessible::TextBoundaryType type) {
  const std::u16string_view units = unitsOf(text);
  switch (type) {
    case QAccessible::CharBoundary:
      return segmentStarts(foundation::textBreaks(units, TextBreakKind::grapheme), everyBreak);
    case QAccessible::WordBoundary:
      return wordStarts(units);
    case QAccessible::SentenceBoundary:
      return segmentStarts(foundation::textBreaks(units, TextBreakKind::sentence), everyBreak);
    case QAccessible::ParagraphBoundary:
      return segmentStarts(foundation::textBreaks(units, TextBreakKind::line), [&](const TextBreak& at) {
        return at.mandatory && u_charDirection(units[at.offset - 1]) == U_BLOCK_SEPARATOR;
      });
    default:
      return segmentStarts(foundation::textBreaks(units, TextBreakKind::line),
                           [](const TextBreak& at) { return at.mandatory; });
  }
}

// The piece `step` from the piece `holding` among those that start at `starts`, the last ending
// at the text's end.
AccessibleTextPiece pieceFrom(const QString& text, std::span<const int> starts, std::ptrdiff_t holding,
                              AccessibleTextStep step) {
  const auto pieces = static_cast<std::ptrdiff_t>(starts.size());
  const std::ptrdiff_t index = holding + static_cast<std::ptrdiff_t>(step);
  if (index < 0 || index >= pieces) return {};
  const int start = starts[static_cast<std::size_t>(index)];
  const int end =
      index + 1 < pieces ? starts[static_cast<std::size_t>(index + 1)] : static_cast<int>(text.size());
  return {text.mid(start, end - start), start, end};
}

// The piece that holds `offset` among those that start at `starts`.
std::ptrdiff_t holdingPiece(std::span<const int> starts, int offset) {
  return std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
}

// -1 for the text's end; none outside the text, or in an empty one.
std::optional<int> offsetWithin(const QString& text, int offset) {
  const int count = static_cast<int>(text.size());
  if (offset == -1) offset = count;
  if (count == 0 || offset < 0 || offset > count) return std::nullopt;
  return offset;
}

}  // namespace

AccessibleTextPiece accessibleTextPiece(const QString& text, int offset, QAccessible::TextBoundaryType type,
                                        AccessibleTextStep step) {
  const std::optional<int> within = offsetWithin(text, offset);
  if (!within) return {};
  if (type == QAccessible::NoBoundary)
    return step == AccessibleTextStep::at ? AccessibleTextPiece{text, 0, static_cast<int>(text.size())}
                                          : AccessibleTextPiece{};
  const std::vector<int> starts = textPieceStarts(text, type);
  std::ptrdiff_t holding = holdingPiece(starts, *within);
  if (*within == text.size()) {
    // Where the caret sits after typing: the piece there, and the one before it, is the last.
    if (step == AccessibleTextStep::at && type == QAccessible::CharBoundary) return {};
    holding = static_cast<std::ptrdiff_t>(starts.size()) - (step == AccessibleTextStep::at ? 1 : 0);
  }
  return pieceFrom(text, starts, holding, step);
}

AccessibleTextPiece accessibleTextLine(const QString& text, std::span<const int> lineStarts, int offset,
                                       AccessibleTextStep step) {
  const std::optional<int> within = offsetWithin(text, offset);
  if (!within || lineStarts.empty()) return {};
  return pieceFrom(text, lineStarts, holdingPiece(lineStarts, *within), step);
}

}  // namespace tavrin::platform
