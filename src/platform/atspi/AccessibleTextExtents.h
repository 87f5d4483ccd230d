#pragma once
// The rectangle a range of a text element's characters takes on the screen, the union of the
// characters' own rectangles, found with work linear in the text. A one-line text lies on one
// line, where each run of one direction runs one way across the screen, so the range's outermost
// characters are at the ends of its leftmost and rightmost runs: their rectangles bound the rest,
// and the text's runs come from one pass over it (for either base direction, as the element may
// lay it out either way). A multi-line text unites every character's rectangle. Main thread.

#include <QAccessible>
#include <QRect>

namespace tavrin::platform {

// The characters from `start` up to `end`, which are offsets within the text; an empty rectangle
// for an empty range.
QRect accessibleRangeExtents(QAccessibleTextInterface& text, bool multiLine, int start, int end);

}  // namespace tavrin::platform
