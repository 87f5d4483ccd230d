#pragma once
// The pieces a text element's text is cut into by a boundary (QAccessible::TextBoundaryType), as
// ICU's break iterators cut it in every script: graphemes; words with the spaces and punctuation
// after them, each within its sentence; sentences; lines or paragraphs with their break. Every
// accessible text answers the piece at, before or after an offset from here, derived from its
// text alone (or from the lines the element laid it out in) in one forward pass, so no text,
// however long or in whatever script, makes an answer loop or cost more than linear work. Any
// thread.

#include <QAccessible>
#include <QString>
#include <span>

namespace tavrin::platform {

struct AccessibleTextPiece {
  QString text;
  int start = -1;  // -1 for both ends when there is no such piece
  int end = -1;
};

// Which piece of `text` an answer names, counted from the one holding `offset`.
enum class AccessibleTextStep { before = -1, at = 0, after = 1 };

// The piece of `text` at, before or after `offset`. -1 stands for the text's end; an offset
// outside the text has no piece. At the end, the piece there is the last one (a character
// excepted: there is none at the end).
AccessibleTextPiece accessibleTextPiece(const QString& text, int offset, QAccessible::TextBoundaryType type,
                                        AccessibleTextStep step);

// The line at, before or after `offset` of a text laid out in lines that start at `lineStarts`
// (ascending, the first at 0). The text's end lies on the last line, which is an empty one when it
// starts there; before the first line and after the last there is none.
AccessibleTextPiece accessibleTextLine(const QString& text, std::span<const int> lineStarts, int offset,
                                       AccessibleTextStep step);

}  // namespace tavrin::platform
