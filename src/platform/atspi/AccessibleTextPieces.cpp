#include "platform/atspi/AccessibleTextPieces.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace tavrin::platform {
namespace {

// What ends a line of a text, and what ends a paragraph (as a text document separates its
// blocks).
bool endsLine(QChar c) { return c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }
bool endsParagraph(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator; }

// Where the pieces that boundaries of `type` cut `text` into begin, the first at 0. Every step of
// the finder moves forwards, so this ends at the text's end whatever the text.
std::vector<int> textPieceStarts(const QString& text, QAccessible::TextBoundaryType type) {
  std::vector<int> starts{0};
  const int count = static_cast<int>(text.size());
  if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
    const auto ends = type == QAccessible::LineBoundary ? endsLine : endsParagraph;
    for (int i = 0; i + 1 < count; ++i)
      if (ends(text[i])) starts.push_back(i + 1);
    return starts;
  }
  const auto finderType = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                          : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                              : QTextBoundaryFinder::Sentence;
  QTextBoundaryFinder finder(finderType, text);
  for (qsizetype at = finder.toNextBoundary(); at > 0 && at < count; at = finder.toNextBoundary())
    if (type != QAccessible::WordBoundary || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
      starts.push_back(static_cast<int>(at));
  return starts;
}

}  // namespace

AccessibleTextPiece accessibleTextPiece(const QString& text, int offset, QAccessible::TextBoundaryType type,
                                        AccessibleTextStep step) {
  const int count = static_cast<int>(text.size());
  const auto stepBy = static_cast<std::ptrdiff_t>(step);
  if (offset == -1) offset = count;
  if (count == 0 || offset < 0 || offset > count) return {};
  if (type == QAccessible::NoBoundary)
    return step == AccessibleTextStep::at ? AccessibleTextPiece{text, 0, count} : AccessibleTextPiece{};
  const std::vector<int> starts = textPieceStarts(text, type);
  const auto pieces = static_cast<std::ptrdiff_t>(starts.size());
  std::ptrdiff_t holding = std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1;
  if (offset == count) {
    if (step == AccessibleTextStep::at && type == QAccessible::CharBoundary) return {};
    holding = step == AccessibleTextStep::at ? pieces - 1 : pieces;
  }
  const std::ptrdiff_t index = holding + stepBy;
  if (index < 0 || index >= pieces) return {};
  const int start = starts[static_cast<std::size_t>(index)];
  const int end = index + 1 < pieces ? starts[static_cast<std::size_t>(index + 1)] : count;
  return {text.mid(start, end - start), start, end};
}

}  // namespace tavrin::platform
