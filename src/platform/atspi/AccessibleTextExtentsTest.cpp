// A character's rectangle in a multi-line editor or a one-line field is where it draws it, and the
// character at a point is the one drawn there. A range's extents on a one-line field or a multi-line editor
// are the union of its characters' rectangles, as a reader unites them one by one, yet found from
// a handful of rectangles for each line the range touches, whatever its length: on the longest
// text a field accepts each rectangle costs work of the text's length.
#include "platform/atspi/AccessibleTextExtents.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/atspi/AccessibleTextLayout.h"
#include "platform/atspi/QtAtspiTextAnswers.h"
#include "ui/design/ModalTextView.h"
#include "ui/testing/QtTestApplication.h"

namespace tavrin::platform {
namespace {

// The element's answers to a reader asking over the bus, in the coordinates of AtspiCoordType.
QList<QVariant> answered(QAccessibleInterface* element, std::string_view method,
                         const AtspiArgumentValues& values,
                         std::string_view interface = "org.a11y.atspi.Text") {
  return answerAtspiTextCall(element, interface, method, values).value_or(QList<QVariant>{});
}

QRect rectAnswer(const QList<QVariant>& answer) {
  return answer.size() == 4
             ? QRect(answer[0].toInt(), answer[1].toInt(), answer[2].toInt(), answer[3].toInt())
             : QRect();
}

// "x,y wxh", as a failure shows it.
std::string described(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) +
         "x" + std::to_string(rect.height());
}

// The offset answered; -2 for no answer.
int offsetAnswer(const QList<QVariant>& answer) { return answer.value(0, -2).toInt(); }

constexpr std::int64_t kScreen = 0;
constexpr std::int64_t kWindow = 1;
constexpr std::int64_t kParent = 2;

// Each character's rectangle on the screen, as a reader asks for it, united one by one.
QRect unitedOneByOne(QAccessibleInterface* element, int start, int end) {
  QRect united;
  for (int offset = start; offset < end; ++offset)
    united |= rectAnswer(answered(element, "GetCharacterExtents", {offset, kScreen}));
  return united;
}

// The element's answer to a reader asking for the range's extents on the screen.
QRect answeredExtents(QAccessibleInterface* element, int start, int end) {
  return rectAnswer(answered(element, "GetRangeExtents", {start, end, kScreen}));
}

// A one-line field, and the Snippets editor wrapping its paragraphs over several lines, in either
// direction: each range takes the rectangle of its characters, as a reader asks for them, united
// one by one.
TEST(AccessibleTextExtentsTest, ARangeOfATextTakesTheRectangleOfItsCharactersUnited) {
  ui::testing::qtTestApplication();
  const QString mixed = QString::fromUtf8("Base שלום עולם and مرحبا 42 你好 cafe\u0301 end");
  const QString texts[] = {mixed, QString::fromUtf8("مرحبا abc بالعالم"), QString("plain latin text")};
  const auto oneLine = [](const QString& shown) {
    auto field = std::make_unique<QLineEdit>(shown);
    field->resize(900, 30);
    return std::unique_ptr<QWidget>(std::move(field));
  };
  const auto snippetEditor = [](const QString& shown) {
    auto editor = std::make_unique<ui::design::ModalTextView>(shown + "\n" + shown + " " + shown, nullptr);
    editor->resize(180, 400);
    return std::unique_ptr<QWidget>(std::move(editor));
  };
  for (const auto& make : {std::function(oneLine), std::function(snippetEditor)})
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft})
      for (const QString& shown : texts) {
        const std::unique_ptr<QWidget> widget = make(shown);
        widget->setLayoutDirection(direction);
        widget->show();
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget.get());
        ASSERT_NE(element, nullptr);
        QAccessibleTextInterface& text = *element->textInterface();
        const int count = text.characterCount();
        for (int start = 0; start < count; start += 3)
          for (int end = start + 1; end <= count; end += 4) {
            // The answer first: it lays out the lines that the characters are on.
            const QRect answer = answeredExtents(element, start, end);
            ASSERT_EQ(answer, unitedOneByOne(element, start, end))
                << widget->metaObject()->className() << " " << shown.toStdString() << " " << start << ".."
                << end << " direction " << direction;
          }
        EXPECT_EQ(answeredExtents(element, 4, 4), QRect(-1, -1, 0, 0));
      }
}

// The longest text a field accepts: a one-line field asks for a few rectangles whatever the
// range, and the Snippets editor a few for each line it laid the text out in.
TEST(AccessibleTextExtentsTest, ARangeOfTheLongestTextAFieldAcceptsAsksForAFewRectanglesALine) {
  ui::testing::qtTestApplication();
  QLineEdit field;
  const QString piece = QString::fromUtf8("Hello שלום مرحبا 你好 e\u0301 ");
  QString shown;
  QString paragraphs;  // of ten pieces each
  for (int count = 1; shown.size() < field.maxLength(); ++count) {
    shown += piece;
    paragraphs += count % 10 == 0 ? piece.chopped(1) + u'\n' : piece;
  }
  shown.truncate(field.maxLength());
  paragraphs.truncate(field.maxLength());
  field.setText(shown);
  field.setObjectName("one-line field");
  // The Snippets editor holding many paragraphs, and one long one.
  ui::design::ModalTextView severalParagraphs(paragraphs, nullptr);
  severalParagraphs.setObjectName("several paragraphs");
  ui::design::ModalTextView oneParagraph(shown, nullptr);
  oneParagraph.setObjectName("one paragraph");
  for (ui::design::ModalTextView* editor : {&severalParagraphs, &oneParagraph}) {
    editor->resize(480, 320);
    editor->show();
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{&field, &severalParagraphs, &oneParagraph}) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(element, nullptr);
    const int count = element->textInterface()->characterCount();
    const QString shown = element->textInterface()->text(0, count);
    // Where the editor draws its characters, or the field's own rectangles, counted.
    std::optional<AccessibleTextDrawing> drawing = AccessibleTextDrawing::of(*element);
    int asked = 0;
    const auto characterRect = [&](int offset) {
      ++asked;
      return drawing ? drawing->characterRect(offset) : element->textInterface()->characterRect(offset);
    };
    ASSERT_EQ(count, field.maxLength());
    for (const auto& [start, end] :
         {std::pair(0, count), std::pair(1, count - 1), std::pair(count / 2, count)}) {
      SCOPED_TRACE(widget->objectName().toStdString() + " " + std::to_string(start) + ".." +
                   std::to_string(end));
      const std::optional<std::vector<int>> lineStarts =
          widget == &field ? std::vector<int>{0} : accessibleTextLineStarts(*element, start, end);
      ASSERT_TRUE(lineStarts);
      asked = 0;
      EXPECT_FALSE(accessibleRangeExtents(shown, std::span<const int>(*lineStarts), start, end, characterRect)
                       .isNull());
      // The range's lines are laid out now, and the editor's document counts them.
      const auto* editor = qobject_cast<QPlainTextEdit*>(widget);
      EXPECT_LE(asked, 16 * (editor ? editor->document()->lineCount() : 1));
    }
  }
}

// The box of the screen's pixels in which `widget` draws in red; empty without any.
QRect redInk(QWidget& widget) {
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) > 60) ink |= QRect(x, y, 1, 1);
    }
  return ink.translated(widget.mapToGlobal(QPoint(0, 0)));
}

// A plain or rich text editor as the test sees it: its text, a character marked in red as a found
// word is, and its own caret's rectangle on the screen, by which it draws the caret.
struct ShownEditor {
  QAbstractScrollArea* widget;
  std::function<QTextDocument*()> document;
  std::function<void(const QList<QTextEdit::ExtraSelection>&)> mark;
  std::function<QRect(const QTextCursor&)> caret;

  template <class Editor>
  static ShownEditor of(Editor* editor) {
    return {editor, [editor] { return editor->document(); },
            [editor](const QList<QTextEdit::ExtraSelection>& marks) { editor->setExtraSelections(marks); },
            [editor](const QTextCursor& at) {
              return editor->cursorRect(at).translated(editor->viewport()->mapToGlobal(QPoint(0, 0)));
            }};
  }

  void markInRed(int offset) const {
    QTextEdit::ExtraSelection marked;
    marked.cursor = QTextCursor(document());
    marked.cursor.setPosition(offset);
    marked.cursor.setPosition(offset + 1, QTextCursor::KeepAnchor);
    marked.format.setForeground(Qt::red);
    mark({marked});
  }

  // The caret's rectangles before and after the character at `offset` bound it across (within a
  // run of one direction, where they stand at its two edges), and the line the caret stands on
  // bounds it down, as the editor draws its selection.
  QRect characterBetweenCarets(int offset) const {
    QTextCursor at(document());
    at.setPosition(offset);
    const QRect before = caret(at);
    at.setPosition(offset + 1);
    const QRect after = caret(at);
    EXPECT_EQ(before.top(), after.top()) << "the character ends its line";
    return QRect(QPoint(std::min(before.x(), after.x()), before.top()),
                 QPoint(std::max(before.x(), after.x()) - 1, before.bottom()));
  }
};

struct DrawnCharacterCase {
  const ShownEditor* editor;
  QString before;  // the editor's text before the character, from some point on
};

// The Snippets editor and a rich text editor, in a frame of a window, scrolled or not, wrapping a
// paragraph or not, with text from the right: each character a reader asks for is where the
// editor draws it, in the screen's, the window's and the parent's coordinates, and the character
// at its middle is that one.
TEST(AccessibleTextExtentsTest, ACharacterOfAMultiLineEditorIsWhereTheEditorDrawsIt) {
  ui::testing::qtTestApplication();
  QWidget window;
  window.resize(760, 360);
  auto* frame = new QWidget(&window);
  frame->setGeometry(20, 30, 720, 320);
  const QString paragraphs =
      QString::fromUtf8("one two. three four.\nsecond line here. more\nab שלום cd\nthird");
  auto* snippet = new ui::design::ModalTextView(paragraphs, {}, frame);
  snippet->setGeometry(7, 9, 400, 110);
  // So narrow that the second paragraph takes two lines.
  auto* wrapped = new ui::design::ModalTextView(paragraphs, {}, frame);
  wrapped->setGeometry(420, 9, 130, 130);
  QString many;
  for (int paragraph = 0; paragraph < 40; ++paragraph)
    many += QString("paragraph %1 is here\n").arg(paragraph);
  auto* scrolled = new ui::design::ModalTextView(many, {}, frame);
  scrolled->setGeometry(7, 150, 250, 150);
  // A rich text editor with a heading over its paragraphs.
  auto* rich = new QTextEdit(frame);
  rich->setHtml(QString::fromUtf8("<h2>A heading</h2><p>one two. three four.</p><p>ab שלום cd</p>") +
                many.replace("\n", "<br>"));
  rich->setGeometry(270, 150, 300, 150);
  window.show();
  scrolled->verticalScrollBar()->setValue(10);  // lines
  rich->verticalScrollBar()->setValue(37);      // pixels
  const ShownEditor snippetEditor = ShownEditor::of(snippet);
  const ShownEditor wrappedEditor = ShownEditor::of(wrapped);
  const ShownEditor scrolledEditor = ShownEditor::of(scrolled);
  const ShownEditor richEditor = ShownEditor::of(rich);
  const DrawnCharacterCase cases[] = {
      {&snippetEditor, "o"},
      {&snippetEditor, "one two. thr"},
      {&snippetEditor, "se"},
      {&snippetEditor, "line here. mor"},
      {&snippetEditor, QString::fromUtf8("ab ש")},
      {&snippetEditor, "thi"},
      {&wrappedEditor, "second line her"},
      {&wrappedEditor, "\nth"},
      {&scrolledEditor, "paragraph 10 i"},
      {&scrolledEditor, "paragraph 14 is he"},
      {&richEditor, "one two. t"},
      {&richEditor, QString::fromUtf8("ab של")},
      {&richEditor, "paragraph 3 is h"},
  };
  QAccessibleInterface* windowElement = QAccessible::queryAccessibleInterface(&window);
  QAccessibleInterface* frameElement = QAccessible::queryAccessibleInterface(frame);
  for (const DrawnCharacterCase& c : cases) {
    const int offset =
        static_cast<int>(c.editor->document()->toPlainText().indexOf(c.before) + c.before.size());
    SCOPED_TRACE(c.before.toStdString() + " in a " + c.editor->widget->metaObject()->className());
    ASSERT_GE(offset, static_cast<int>(c.before.size()));
    const QRect drawn = c.editor->characterBetweenCarets(offset);
    c.editor->markInRed(offset);
    const QRect ink = redInk(*c.editor->widget);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(drawn.adjusted(-1, -1, 1, 1).contains(ink))
        << "ink at " << described(ink) << " outside the carets' " << described(drawn);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(c.editor->widget);
    const QPoint middle = drawn.center();
    for (const auto& [coordinates, origin] :
         {std::pair(kScreen, QPoint()), std::pair(kWindow, windowElement->rect().topLeft()),
          std::pair(kParent, frameElement->rect().topLeft())}) {
      EXPECT_EQ(described(rectAnswer(answered(element, "GetCharacterExtents", {offset, coordinates}))),
                described(drawn.translated(-origin)))
          << "coordinates " << coordinates;
      EXPECT_EQ(offsetAnswer(answered(element, "GetOffsetAtPoint",
                                      {middle.x() - origin.x(), middle.y() - origin.y(), coordinates})),
                offset)
          << "coordinates " << coordinates;
    }
  }
}

struct DrawnFieldCase {
  QLineEdit* field;
  QString before;  // the field's text before the character, from some point on
  int caret;       // where the caret stood first, which the field scrolled to show
};

// The box in which `field` draws its selection of the character at `offset`, in red.
QRect selectionDrawn(QLineEdit& field, int offset) {
  field.setSelection(offset, 1);
  const QRect drawn = redInk(field);
  field.deselect();
  return drawn;
}

// One-line fields in a frame of a window, their text aligned to the left, the right or the
// centre, laid out from the right, or scrolled: each character a reader asks for is where the
// field draws it, in the screen's, the window's and the parent's coordinates, the character at its
// middle is that one, the text's end is at the field's caret there, and the field's own rectangle
// in its parent's coordinates is where it stands in its parent.
TEST(AccessibleTextExtentsTest, ACharacterOfAOneLineFieldIsWhereTheFieldDrawsIt) {
  ui::testing::qtTestApplication();
  QWidget window;
  window.resize(760, 200);
  auto* frame = new QWidget(&window);
  frame->setGeometry(20, 30, 720, 160);
  // Each selected character drawn in red, and nothing else: no field takes the focus and its frame.
  QPalette selectedInRed = frame->palette();
  selectedInRed.setColor(QPalette::Highlight, Qt::red);
  selectedInRed.setColor(QPalette::HighlightedText, Qt::white);
  frame->setPalette(selectedInRed);
  const auto field = [frame](const QString& text, Qt::Alignment alignment, QRect geometry) {
    auto* made = new QLineEdit(text, frame);
    made->setAlignment(alignment);
    made->setFocusPolicy(Qt::NoFocus);
    made->setGeometry(geometry);
    return made;
  };
  QLineEdit* left = field("one two three", Qt::AlignLeft, QRect(7, 9, 300, 30));
  QLineEdit* right = field("one two three", Qt::AlignRight, QRect(320, 9, 300, 30));
  QLineEdit* centred = field(QString::fromUtf8("one שלום three"), Qt::AlignHCenter, QRect(7, 50, 300, 30));
  QLineEdit* fromTheRight = field(QString::fromUtf8("שלום עולם two"), Qt::AlignLeft, QRect(320, 50, 300, 30));
  QString words;
  for (int word = 0; word < 40; ++word) words += QString("word%1 ").arg(word);
  QLineEdit* scrolled = field(words, Qt::AlignLeft, QRect(7, 100, 200, 30));
  window.show();
  const DrawnFieldCase cases[] = {
      {left, "o", 0},
      {left, "one two thr", 0},
      {right, "on", 0},
      {right, "one two thre", 13},
      {centred, "one ", 0},
      {centred, QString::fromUtf8("one של"), 0},
      {fromTheRight, QString::fromUtf8("ש"), 0},
      {fromTheRight, QString::fromUtf8("שלום עולם t"), 0},
      {scrolled, "word38 wo", static_cast<int>(words.size())},
      {scrolled, "word20 w", static_cast<int>(words.indexOf("word20"))},
  };
  QAccessibleInterface* windowElement = QAccessible::queryAccessibleInterface(&window);
  QAccessibleInterface* frameElement = QAccessible::queryAccessibleInterface(frame);
  const std::pair<std::int64_t, QPoint> coordinateSystems[] = {{kScreen, QPoint()},
                                                               {kWindow, windowElement->rect().topLeft()},
                                                               {kParent, frameElement->rect().topLeft()}};
  for (const DrawnFieldCase& c : cases) {
    const int offset = static_cast<int>(c.field->text().indexOf(c.before) + c.before.size());
    SCOPED_TRACE(c.before.toStdString() + " after the caret at " + std::to_string(c.caret));
    ASSERT_GE(offset, static_cast<int>(c.before.size()));
    c.field->setCursorPosition(c.caret);
    c.field->grab();  // it scrolls as it paints
    const QRect drawn = selectionDrawn(*c.field, offset);
    ASSERT_FALSE(drawn.isEmpty());
    ASSERT_TRUE(c.field->rect().translated(c.field->mapToGlobal(QPoint(0, 0))).contains(drawn));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(c.field);
    const QPoint middle = drawn.center();
    for (const auto& [coordinates, origin] : coordinateSystems) {
      // The selection's edges between pixels are drawn over both.
      const QRect answer =
          rectAnswer(answered(element, "GetCharacterExtents", {offset, coordinates})).translated(origin);
      EXPECT_TRUE(drawn.contains(answer) && answer.adjusted(-1, -1, 1, 1).contains(drawn))
          << "answered " << described(answer) << " where drawn at " << described(drawn) << ", coordinates "
          << coordinates;
      EXPECT_EQ(offsetAnswer(answered(element, "GetOffsetAtPoint",
                                      {middle.x() - origin.x(), middle.y() - origin.y(), coordinates})),
                offset)
          << "coordinates " << coordinates;
    }
  }
  for (QLineEdit* shown : {left, right, centred, fromTheRight, scrolled}) {
    SCOPED_TRACE(shown->text().toStdString());
    const int end = static_cast<int>(shown->text().size());
    shown->setCursorPosition(end);
    const QRect last = selectionDrawn(*shown, end - 1);
    const QRect caret =
        shown->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(shown->mapToGlobal(QPoint(0, 0)));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(shown);
    const QRect atEnd = rectAnswer(answered(element, "GetCharacterExtents", {end, kScreen}));
    EXPECT_EQ(atEnd.width(), 0);
    EXPECT_TRUE(caret.contains(atEnd.topLeft()) && caret.contains(atEnd.bottomLeft()))
        << "the end at " << described(atEnd) << " outside the caret's " << described(caret);
    EXPECT_TRUE(std::abs(atEnd.left() - last.left()) <= 1 || std::abs(atEnd.left() - last.right() - 1) <= 1)
        << "the end at " << described(atEnd) << " not beside the last character at " << described(last);
    EXPECT_EQ(answered(element, "GetExtents", {kParent}, "org.a11y.atspi.Component"),
              QList<QVariant>{QVariant(shown->geometry())});
  }
}

}  // namespace
}  // namespace tavrin::platform
