#include "platform/atspi/QtAtspiTextAnswers.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "platform/atspi/AccessibleTextExtents.h"
#include "platform/atspi/AccessibleTextLayout.h"
#include "platform/atspi/AccessibleTextPieces.h"

namespace tavrin::platform {
namespace {

// AtspiTextBoundaryType: a character, a word from its start or its end, a sentence likewise, a
// line likewise. Both ends of a kind name the same piece, as the bridge has always answered.
QAccessible::TextBoundaryType boundaryOf(std::int64_t atspiBoundary) {
  switch (atspiBoundary) {
    case 0:
      return QAccessible::CharBoundary;
    case 1:
    case 2:
      return QAccessible::WordBoundary;
    case 3:
    case 4:
      return QAccessible::SentenceBoundary;
    default:
      return QAccessible::LineBoundary;
  }
}

// AtspiTextGranularity: character, word, sentence, line, paragraph.
QAccessible::TextBoundaryType granularityOf(std::int64_t atspiGranularity) {
  constexpr QAccessible::TextBoundaryType kTypes[] = {
      QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
      QAccessible::LineBoundary, QAccessible::ParagraphBoundary};
  return kTypes[atspiGranularity];
}

// Where the lines of the element's text start: where the element laid them out when it is
// multi-line and shows a text document (the blocks that hold `from` to `to` laid out), the one
// line of a one-line element, and none for lines laid out in a way not known here.
std::optional<std::vector<int>> lineStartsOf(QAccessibleInterface* element, int from, int to) {
  if (!element->state().multiLine) return std::vector<int>{0};
  return accessibleTextLineStarts(*element, from, to);
}

// A line is where the element laid it out; every other piece, and a line of an element whose
// layout is not known, comes from the text itself.
AccessibleTextPiece pieceOf(QAccessibleInterface* element, int offset, QAccessible::TextBoundaryType type,
                            AccessibleTextStep step) {
  QAccessibleTextInterface* text = element->textInterface();
  const QString shown = text->text(0, text->characterCount());
  if (type == QAccessible::LineBoundary)
    if (const auto lineStarts = lineStartsOf(element, offset, offset))
      return accessibleTextLine(shown, *lineStarts, offset, step);
  return accessibleTextPiece(shown, offset, type, step);
}

QList<QVariant> pieceAnswer(const AccessibleTextPiece& piece) { return {piece.text, piece.start, piece.end}; }

// The top-level element holding `element`: a window, a dialog, or a child of the application.
QAccessibleInterface* windowOf(QAccessibleInterface* element) {
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  while (element && element->role() != QAccessible::Window && element->role() != QAccessible::Dialog) {
    QAccessibleInterface* parent = element->parent();
    if (!parent || parent == application) break;
    element = parent;
  }
  return element;
}

// AtspiCoordType: the screen's, the window's; relative to a parent is given as on the screen, as
// the bridge does.
QList<QVariant> extentsAnswer(QAccessibleInterface* element, int start, int end,
                              std::int64_t coordinateType) {
  if (start >= end) return {-1, -1, 0, 0};
  const std::optional<std::vector<int>> lineStarts = lineStartsOf(element, start, end);
  QRect extents = accessibleRangeExtents(
      *element->textInterface(), lineStarts ? std::optional<std::span<const int>>(*lineStarts) : std::nullopt,
      start, end);
  if (coordinateType == 1)
    if (QAccessibleInterface* window = windowOf(element)) extents.translate(-window->rect().topLeft());
  return {extents.x(), extents.y(), extents.width(), extents.height()};
}

// A selection that does not exist is an empty one.
QList<QVariant> selectionAnswer(QAccessibleTextInterface& text, std::int64_t index) {
  int start = 0;
  int end = 0;
  if (index >= 0 && index < text.selectionCount()) text.selection(static_cast<int>(index), &start, &end);
  return {start, end};
}

AccessibleTextStep stepOf(std::string_view method) {
  return method == "GetTextBeforeOffset"  ? AccessibleTextStep::before
         : method == "GetTextAfterOffset" ? AccessibleTextStep::after
                                          : AccessibleTextStep::at;
}

}  // namespace

std::optional<QList<QVariant>> answerAtspiTextCall(QAccessibleInterface* element, std::string_view interface,
                                                   std::string_view method,
                                                   const AtspiArgumentValues& values) {
  if (interface != "org.a11y.atspi.Text" || !element->textInterface()) return std::nullopt;
  const auto offset = static_cast<int>(values.empty() ? 0 : values[0]);
  if (method == "GetTextBeforeOffset" || method == "GetTextAtOffset" || method == "GetTextAfterOffset")
    return pieceAnswer(pieceOf(element, offset, boundaryOf(values[1]), stepOf(method)));
  if (method == "GetStringAtOffset")
    return pieceAnswer(pieceOf(element, offset, granularityOf(values[1]), AccessibleTextStep::at));
  if (method == "GetSelection") return selectionAnswer(*element->textInterface(), values[0]);
  if (method == "GetRangeExtents")
    return extentsAnswer(element, offset, static_cast<int>(values[1]), values[2]);
  return std::nullopt;
}

}  // namespace tavrin::platform
