#include "platform/atspi/AccessibleTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <ranges>

namespace tavrin::platform {
namespace {

QTextDocument* shownDocument(QObject* object) {
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return plain->document();
  if (auto* rich = qobject_cast<QTextEdit*>(object)) return rich->document();
  return nullptr;
}

// A plain text editor paints from its first visible block at its content offset, which it shows
// only to its subclasses; member pointers named through one read them of any editor.
struct PlainTextEditPainting : QPlainTextEdit {
  static QTextBlock firstBlock(const QPlainTextEdit& editor) {
    return (editor.*&PlainTextEditPainting::firstVisibleBlock)();
  }
  static QPointF offset(const QPlainTextEdit& editor) {
    return (editor.*&PlainTextEditPainting::contentOffset)();
  }
};

// A one-line field's caret rectangle, which it shows only to its subclasses: it holds the caret
// where the field draws it, at the top of the line, beginning 5 px before the caret.
struct LineEditPainting : QLineEdit {
  static constexpr int kCaretInItsRectangle = 5;
  static QRect caretRect(const QLineEdit& field) { return (field.*&LineEditPainting::cursorRect)(); }
};

// A one-line field's text laid out as the field lays it out: as it shows it, with what would draw
// as a box or break the line shown as a space, on one line whose direction is the text's.
std::shared_ptr<const QTextLayout> laidOutAsShown(const QLineEdit& field) {
  QString shown = field.displayText();
  for (QChar& character : shown)
    if ((character.unicode() < 0x20 && character != u'\t') || character == QChar::LineSeparator ||
        character == QChar::ParagraphSeparator || character == QChar::ObjectReplacementCharacter)
      character = u' ';
  auto line = std::make_shared<QTextLayout>(shown, field.font());
  QTextOption option;
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  line->setTextOption(option);
  line->beginLayout();
  line->createLine();
  line->endLayout();
  return line;
}

// Where a one-line field draws its line from: it is moved by the field's content rectangle, its
// alignment and its scroll alike, so the caret's place in the line lies under its caret.
QPointF fieldLineOrigin(const QLineEdit& field, const QTextLayout& line) {
  const QRect caret = LineEditPainting::caretRect(field);
  const int caretInLine = qRound(line.lineAt(0).cursorToX(field.cursorPosition()));
  return QPointF(caret.left() + LineEditPainting::kCaretInItsRectangle - caretInLine, caret.top());
}

// The line of `layout` holding the character at `position`, or the caret's place at its end, found
// by halving: one long paragraph holds many lines.
QTextLine lineHolding(const QTextLayout& layout, int position) {
  const auto lines = std::views::iota(0, layout.lineCount());
  const int after = *std::ranges::partition_point(
      lines, [&](int line) { return layout.lineAt(line).textStart() <= position; });
  return layout.lineAt(std::max(after - 1, 0));
}

// The block's bounds in its document's layout, which lays the block out when they are asked for.
QRectF laidOut(const QTextBlock& block) {
  return block.document()->documentLayout()->blockBoundingRect(block);
}

// The pixels a rectangle covers, each edge at the nearest pixel boundary, so that characters side
// by side share theirs.
QRect pixelsOf(const QRectF& rect) {
  return {QPoint(qRound(rect.left()), qRound(rect.top())),
          QPoint(qRound(rect.right()) - 1, qRound(rect.bottom()) - 1)};
}

}  // namespace

std::optional<std::vector<int>> accessibleTextLineStarts(QAccessibleInterface& element, int from, int to) {
  QTextDocument* document = shownDocument(element.object());
  if (!document) return std::nullopt;
  // A line before or after one of the blocks may be in the block next to it.
  QTextBlock first = document->findBlock(from);
  if (first.previous().isValid()) first = first.previous();
  QTextBlock last = document->findBlock(to);
  if (last.next().isValid()) last = last.next();
  std::vector<int> starts;
  bool inRange = false;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    starts.push_back(block.position());
    inRange = inRange || block == first;
    if (!inRange) continue;
    laidOut(block);
    const QTextLayout* lines = block.layout();
    for (int line = 1; line < lines->lineCount(); ++line)
      starts.push_back(block.position() + lines->lineAt(line).textStart());
    if (block == last) inRange = false;
  }
  return starts;
}

std::optional<AccessibleTextDrawing> AccessibleTextDrawing::of(QAccessibleInterface& element) {
  QObject* object = element.object();
  if (const auto* field = qobject_cast<QLineEdit*>(object)) return AccessibleTextDrawing(*field);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(object))
    return AccessibleTextDrawing(*plain->viewport(), *plain->document(), plain,
                                 PlainTextEditPainting::offset(*plain));
  if (auto* rich = qobject_cast<QTextEdit*>(object)) {
    // It paints its document moved by its scroll bars' values, the horizontal one counted from its
    // end when it lays out from the right.
    const QScrollBar* across = rich->horizontalScrollBar();
    const int scrolledAcross = rich->isRightToLeft() ? across->maximum() - across->value() : across->value();
    return AccessibleTextDrawing(*rich->viewport(), *rich->document(), nullptr,
                                 -QPointF(scrolledAcross, rich->verticalScrollBar()->value()));
  }
  return std::nullopt;
}

AccessibleTextDrawing::AccessibleTextDrawing(QWidget& viewport, QTextDocument& document,
                                             QPlainTextEdit* plain, QPointF offset)
    : viewport_(&viewport),
      document_(&document),
      plain_(plain),
      offset_(offset),
      placed_(plain ? PlainTextEditPainting::firstBlock(*plain) : QTextBlock()),
      placedTop_(offset.y()) {}

AccessibleTextDrawing::AccessibleTextDrawing(const QLineEdit& field)
    : viewport_(&field),
      document_(nullptr),
      plain_(nullptr),
      fieldLine_(laidOutAsShown(field)),
      offset_(fieldLineOrigin(field, *fieldLine_)) {}

QRect AccessibleTextDrawing::characterRect(int offset) {
  const std::optional<Part> part = partHolding(offset);
  if (!part) return {};
  const int inPart = offset - part->start;
  const QTextLine line = lineHolding(*part->layout, inPart);
  if (!line.isValid()) return {};
  QRectF glyphs;
  for (const QGlyphRun& run : line.glyphRuns(inPart, 1)) glyphs |= run.boundingRect();
  const qreal left = glyphs.isNull() ? line.cursorToX(inPart) : glyphs.left();
  const qreal right = glyphs.isNull() ? left : glyphs.right();
  const QRectF drawn(QPointF(left, line.y()), QPointF(right, line.y() + line.height()));
  return pixelsOf(drawn.translated(part->origin + viewport_->mapToGlobal(QPointF(0, 0))));
}

int AccessibleTextDrawing::offsetAtPoint(QPoint point) {
  const QPointF at = viewport_->mapFromGlobal(QPointF(point)) + QPointF(0.5, 0.5);  // the pixel's centre
  const std::optional<Part> part = partAt(at);
  if (!part) return -1;
  const QPointF inPart = at - part->origin;
  const QTextLayout* lines = part->layout;
  for (int i = 0; i < lines->lineCount(); ++i) {
    const QTextLine line = lines->lineAt(i);
    if (inPart.y() < line.y() || inPart.y() >= line.y() + line.height()) continue;
    const int offset = part->start + line.xToCursor(inPart.x(), QTextLine::CursorOnCharacter);
    return characterRect(offset).contains(point) ? offset : -1;
  }
  return -1;
}

std::optional<AccessibleTextDrawing::Part> AccessibleTextDrawing::partHolding(int offset) {
  return fieldLine_ ? fieldPart() : partOf(document_->findBlock(offset));
}

std::optional<AccessibleTextDrawing::Part> AccessibleTextDrawing::partAt(QPointF at) {
  return fieldLine_ ? fieldPart() : partOf(blockAt(at));
}

AccessibleTextDrawing::Part AccessibleTextDrawing::fieldPart() const {
  return {fieldLine_.get(), 0, offset_};
}

std::optional<AccessibleTextDrawing::Part> AccessibleTextDrawing::partOf(const QTextBlock& block) {
  if (!block.isValid()) return std::nullopt;
  const QPointF origin = originOf(block);  // lays the block out
  return Part{block.layout(), block.position(), origin};
}

QPointF AccessibleTextDrawing::originOf(const QTextBlock& block) {
  if (block == originBlock_) return origin_;
  const QRectF bounds = laidOut(block);
  if (plain_) {
    while (placed_.position() < block.position()) placeNext();
    while (placed_.position() > block.position()) placePrevious();
  }
  originBlock_ = block;
  origin_ =
      plain_ ? QPointF(offset_.x(), placedTop_) + block.layout()->position() : bounds.topLeft() + offset_;
  return origin_;
}

QTextBlock AccessibleTextDrawing::blockAt(QPointF at) {
  if (!plain_) {
    const int position = document_->documentLayout()->hitTest(at - offset_, Qt::FuzzyHit);
    return position < 0 ? QTextBlock() : document_->findBlock(position);
  }
  while (placed_.next().isValid() && placedTop_ + laidOut(placed_).height() <= at.y()) placeNext();
  while (placed_.previous().isValid() && placedTop_ > at.y()) placePrevious();
  return placed_;
}

void AccessibleTextDrawing::placeNext() {
  placedTop_ += laidOut(placed_).height();
  placed_ = placed_.next();
}

void AccessibleTextDrawing::placePrevious() {
  placed_ = placed_.previous();
  placedTop_ -= laidOut(placed_).height();
}

}  // namespace tavrin::platform
