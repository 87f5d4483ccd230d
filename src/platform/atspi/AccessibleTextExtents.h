#pragma once
// The rectangle a range of a text element's characters takes on the screen, the union of the
// characters' own rectangles, found with work linear in the text. On each line of a laid-out
// text, each run of one direction runs one way across the screen, so the line's part of the range
// has its outermost characters at the ends of its leftmost and rightmost runs: their rectangles
// bound the rest. The runs come from one pass over the text (for either base direction, as the
// element may lay it out either way), each line's from its paragraph's. Main thread.

#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <span>

namespace tavrin::platform {

// The characters of `text` from `start` up to `end`, which are offsets within it; an empty
// rectangle for an empty range. `lineStarts` are where the lines the element laid the text out in
// start, ascending from 0 (a one-line text's one line at 0); when they are not known, every
// character's rectangle is asked for. `characterRect` gives the rectangle of the character at an
// offset.
QRect accessibleRangeExtents(const QString& text, std::optional<std::span<const int>> lineStarts, int start,
                             int end, const std::function<QRect(int)>& characterRect);

}  // namespace tavrin::platform
