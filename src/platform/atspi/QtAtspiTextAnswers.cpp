#include "platform/atspi/QtAtspiTextAnswers.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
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

// Where AtspiCoordType's coordinates start on the screen: at the screen's origin, at the
// element's window's, or at its parent's.
QPoint coordinatesOrigin(QAccessibleInterface* element, std::int64_t coordinateType) {
  QAccessibleInterface* from = coordinateType == 1   ? windowOf(element)
                               : coordinateType == 2 ? element->parent()
                                                     : nullptr;
  return from ? from->rect().topLeft() : QPoint();
}

// Where the element's characters are on the screen: where it draws them when its lines are known
// here, else where it says.
class CharacterPlaces {
 public:
  explicit CharacterPlaces(QAccessibleInterface* element)
      : text_(*element->textInterface()), drawing_(AccessibleTextDrawing::of(*element)) {}

  QRect rectOf(int offset) {
    return drawing_ ? drawing_->characterRect(offset) : text_.characterRect(offset);
  }
  int offsetAt(QPoint point) {
    return drawing_ ? drawing_->offsetAtPoint(point) : text_.offsetAtPoint(point);
  }

 private:
  QAccessibleTextInterface& text_;
  std::optional<AccessibleTextDrawing> drawing_;
};

QList<QVariant> rectAnswer(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// The element's rectangle, one structure, or its corner, in AtspiCoordType's coordinates; none for
// any other call.
std::optional<QList<QVariant>> componentAnswer(QAccessibleInterface* element, std::string_view method,
                                               const AtspiArgumentValues& values) {
  if (method != "GetExtents" && method != "GetPosition") return std::nullopt;
  const QRect rect = element->rect().translated(-coordinatesOrigin(element, values[0]));
  if (method == "GetExtents") return QList<QVariant>{QVariant(rect)};
  return QList<QVariant>{rect.x(), rect.y()};
}

QList<QVariant> extentsAnswer(QAccessibleInterface* element, int start, int end,
                              std::int64_t coordinateType) {
  if (start >= end) return {-1, -1, 0, 0};
  const std::optional<std::vector<int>> lineStarts = lineStartsOf(element, start, end);
  QAccessibleTextInterface& text = *element->textInterface();
  CharacterPlaces places(element);
  const QRect extents =
      accessibleRangeExtents(text.text(0, text.characterCount()),
                             lineStarts ? std::optional<std::span<const int>>(*lineStarts) : std::nullopt,
                             start, end, [&places](int offset) { return places.rectOf(offset); });
  return rectAnswer(extents.translated(-coordinatesOrigin(element, coordinateType)));
}

QList<QVariant> characterExtentsAnswer(QAccessibleInterface* element, int offset,
                                       std::int64_t coordinateType) {
  return rectAnswer(
      CharacterPlaces(element).rectOf(offset).translated(-coordinatesOrigin(element, coordinateType)));
}

// A point given far past any screen is moved to where no widget reaches, so that no sum overflows.
int onScreens(std::int64_t coordinate) {
  return static_cast<int>(std::clamp<std::int64_t>(coordinate, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

QList<QVariant> offsetAtPointAnswer(QAccessibleInterface* element, std::int64_t x, std::int64_t y,
                                    std::int64_t coordinateType) {
  const QPoint origin = coordinatesOrigin(element, coordinateType);
  return {CharacterPlaces(element).offsetAt(QPoint(onScreens(x + origin.x()), onScreens(y + origin.y())))};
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
  if (interface == "org.a11y.atspi.Component") return componentAnswer(element, method, values);
  if (interface != "org.a11y.atspi.Text" || !element->textInterface()) return std::nullopt;
  const auto offset = static_cast<int>(values.empty() ? 0 : values[0]);
  if (method == "GetTextBeforeOffset" || method == "GetTextAtOffset" || method == "GetTextAfterOffset")
    return pieceAnswer(pieceOf(element, offset, boundaryOf(values[1]), stepOf(method)));
  if (method == "GetStringAtOffset")
    return pieceAnswer(pieceOf(element, offset, granularityOf(values[1]), AccessibleTextStep::at));
  if (method == "GetSelection") return selectionAnswer(*element->textInterface(), values[0]);
  if (method == "GetRangeExtents")
    return extentsAnswer(element, offset, static_cast<int>(values[1]), values[2]);
  if (method == "GetCharacterExtents") return characterExtentsAnswer(element, offset, values[1]);
  if (method == "GetOffsetAtPoint") return offsetAtPointAnswer(element, values[0], values[1], values[2]);
  return std::nullopt;
}

}  // namespace tavrin::platform
