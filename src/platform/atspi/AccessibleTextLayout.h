#pragma once
// The lines a multi-line text element laid its text out in, read from the text document that it
// shows (a plain or rich text editor), so that a line after or before another and a range's
// extents come from the lines the user sees. A block not laid out yet is laid out as a caret
// moving into it would. Main thread.

#include <optional>
#include <vector>

class QAccessibleInterface;

namespace tavrin::platform {

// Where the element's lines start, ascending from 0, as offsets into its text: every line of the
// blocks that hold `from` to `to` and of the blocks on either side, and the first line of every
// other block. None for an element that shows no text document.
std::optional<std::vector<int>> accessibleTextLineStarts(QAccessibleInterface& element, int from, int to);

}  // namespace tavrin::platform
