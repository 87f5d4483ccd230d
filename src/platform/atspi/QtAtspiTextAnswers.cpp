#include "platform/atspi/QtAtspiTextAnswers.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QRect>
#include <QString>

#include "platform/atspi/AccessibleTextExtents.h"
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

// A line of a multi-line text is where the element wrapped it, which only the element knows; its
// own answer walks the lines of its layout. Every other piece comes from the text itself.
AccessibleTextPiece pieceOf(QAccessibleInterface* element, int offset, QAccessible::TextBoundaryType type,
                            AccessibleTextStep step) {
  QAccessibleTextInterface* text = element->textInterface();
  if (type != QAccessible::LineBoundary || !element->state().multiLine)
    return accessibleTextPiece(text->text(0, text->characterCount()), offset, type, step);
  AccessibleTextPiece piece;
  switch (step) {
    case AccessibleTextStep::before:
      piece.text = text->textBeforeOffset(offset, type, &piece.start, &piece.end);
      break;
    case AccessibleTextStep::at:
      piece.text = text->textAtOffset(offset, type, &piece.start, &piece.end);
      break;
    case AccessibleTextStep::after:
      piece.text = text->textAfterOffset(offset, type, &piece.start, &piece.end);
      break;
  }
  return piece;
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
  QRect extents = accessibleRangeExtents(*element->textInterface(), element->state().multiLine, start, end);
  if (coordinateType == 1)
    if (QAccessibleInterface* window = windowOf(element)) extents.translate(-window->rect().topLeft());
  return {extents.x(), extents.y(), extents.width(), extents.height()};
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
  if (method == "GetRangeExtents")
    return extentsAnswer(element, offset, static_cast<int>(values[1]), values[2]);
  return std::nullopt;
}

}  // namespace tavrin::platform
