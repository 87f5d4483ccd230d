#pragma once
// The lines a multi-line text element laid its text out in, and where it draws them, read from
// the text document that it shows (a plain or rich text editor), and where a one-line field draws
// its one line, so that a line after or before another, a character's rectangle, the character at
// a point and a range's extents come from the lines the user sees. A block not laid out yet is
// laid out as a caret moving into it would. Main thread.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QTextBlock>
#include <memory>
#include <optional>
#include <vector>

class QAccessibleInterface;
class QLineEdit;
class QPlainTextEdit;
class QTextLayout;
class QTextDocument;
class QWidget;

namespace tavrin::platform {

// Where the element's lines start, ascending from 0, as offsets into its text: every line of the
// blocks that hold `from` to `to` and of the blocks on either side, and the first line of every
// other block. None for an element that shows no text document.
std::optional<std::vector<int>> accessibleTextLineStarts(QAccessibleInterface& element, int from, int to);

// Where a multi-line element draws the blocks of its text document, as it paints them: a plain
// text editor one block under the other from the first it shows, a rich text editor each where
// its document's layout put it, less the scrolled distance. Each block's place is found from the
// one found before, so places asked in the text's order cost one pass over the blocks between.
// A one-line field draws its text as one line, placed by its content rectangle, its alignment
// and its scroll, which its caret's rectangle shows.
class AccessibleTextDrawing {
 public:
  // None for an element that is neither a one-line field nor shows a text document.
  static std::optional<AccessibleTextDrawing> of(QAccessibleInterface& element);

  // The rectangle on the screen over which the character at `offset` is drawn, as its selection
  // would be: across its glyphs and down its line. A character drawn as nothing (a paragraph's
  // end), and the text's end, have no width, at the caret's place there.
  QRect characterRect(int offset);
  // The character whose rectangle holds `point` on the screen; -1 where there is none.
  int offsetAtPoint(QPoint point);

 private:
  AccessibleTextDrawing(QWidget& viewport, QTextDocument& document, QPlainTextEdit* plain, QPointF offset);
  explicit AccessibleTextDrawing(const QLineEdit& field);

  // A laid-out part of the text (a block, or a field's one line), from `start` in the text, and
  // where its lines are drawn from in the viewport.
  struct Part {
    const QTextLayout* layout;
    int start;
    QPointF origin;
  };
  // The part that holds `offset`, or the one drawn at the point `at` of the viewport.
  std::optional<Part> partHolding(int offset);
  std::optional<Part> partAt(QPointF at);
  Part fieldPart() const;
  // The block and where it is drawn from; none for no block.
  std::optional<Part> partOf(const QTextBlock& block);

  // Where the lines of `block` are drawn from in the viewport (laid out first).
  QPointF originOf(const QTextBlock& block);
  // The block drawn at the point `at` of the viewport, or down to its height.
  QTextBlock blockAt(QPointF at);
  // A plain text editor's next or previous block placed, under or over the one placed last.
  void placeNext();
  void placePrevious();

  const QWidget* viewport_;
  QTextDocument* document_;  // null for a one-line field
  QPlainTextEdit* plain_;    // null for a rich text editor and a one-line field
  // A one-line field's text laid out as it lays it out; null for an editor.
  std::shared_ptr<const QTextLayout> fieldLine_;
  // A plain text editor's paint offset, a rich text editor's scrolled distance, negated, or where
  // a one-line field draws its line from.
  QPointF offset_;
  // For a plain text editor: the block placed last, and the height at which its top is drawn.
  QTextBlock placed_;
  qreal placedTop_ = 0;
  // The block whose lines' origin was found last, and that origin: a block's bounds take work of
  // all its lines, and the characters of a range are asked for block by block.
  QTextBlock originBlock_;
  QPointF origin_;
};

}  // namespace tavrin::platform
