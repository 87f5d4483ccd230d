// A range's extents on a one-line field or a multi-line editor are the union of its characters'
// rectangles, as the toolkit unites them one by one, yet found from a handful of rectangles for
// each line the range touches, whatever its length: on the longest text a field accepts each
// rectangle costs work of the text's length.
#include "platform/atspi/AccessibleTextExtents.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>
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

// The field's own text element, counting the rectangles asked of it.
class CountedCharacterRects final : public QAccessibleTextInterface {
 public:
  explicit CountedCharacterRects(QAccessibleTextInterface& text) : text_(text) {}
  int asked = 0;

  QRect characterRect(int offset) const override {
    ++const_cast<CountedCharacterRects*>(this)->asked;
    return text_.characterRect(offset);
  }
  QString text(int startOffset, int endOffset) const override { return text_.text(startOffset, endOffset); }
  int characterCount() const override { return text_.characterCount(); }
  void selection(int, int*, int*) const override {}
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int*, int*) const override { return {}; }

 private:
  QAccessibleTextInterface& text_;
};

QRect unitedOneByOne(QAccessibleTextInterface& text, int start, int end) {
  QRect united;
  for (int offset = start; offset < end; ++offset) united |= text.characterRect(offset);
  return united;
}

// The element's answer to a reader asking for the range's extents on the screen.
QRect answeredExtents(QAccessibleInterface* element, int start, int end) {
  const auto answer =
      answerAtspiTextCall(element, "org.a11y.atspi.Text", "GetRangeExtents", {start, end, 0}).value();
  return {answer[0].toInt(), answer[1].toInt(), answer[2].toInt(), answer[3].toInt()};
}

// A one-line field, and the Snippets editor wrapping its paragraphs over several lines, in either
// direction: each range takes the rectangle of its characters united one by one.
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
            ASSERT_EQ(answer, unitedOneByOne(text, start, end))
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
    CountedCharacterRects text(*element->textInterface());
    const int count = text.characterCount();
    ASSERT_EQ(count, field.maxLength());
    for (const auto& [start, end] :
         {std::pair(0, count), std::pair(1, count - 1), std::pair(count / 2, count)}) {
      SCOPED_TRACE(widget->objectName().toStdString() + " " + std::to_string(start) + ".." +
                   std::to_string(end));
      const std::optional<std::vector<int>> lineStarts =
          widget == &field ? std::vector<int>{0} : accessibleTextLineStarts(*element, start, end);
      ASSERT_TRUE(lineStarts);
      text.asked = 0;
      EXPECT_FALSE(accessibleRangeExtents(text, std::span<const int>(*lineStarts), start, end).isNull());
      // The range's lines are laid out now, and the editor's document counts them.
      const auto* editor = qobject_cast<QPlainTextEdit*>(widget);
      EXPECT_LE(text.asked, 16 * (editor ? editor->document()->lineCount() : 1));
    }
  }
}

}  // namespace
}  // namespace tavrin::platform
