// A range's extents on a one-line field are the union of its characters' rectangles, as the
// toolkit unites them one by one, yet found from a handful of rectangles whatever the range's
// length: on the longest text a field accepts each rectangle costs work of the text's length.
#include "platform/atspi/AccessibleTextExtents.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>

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

TEST(AccessibleTextExtentsTest, ARangeOfAOneLineFieldTakesTheRectangleOfItsCharactersUnited) {
  ui::testing::qtTestApplication();
  const QString mixed = QString::fromUtf8("Base שלום עולם and مرحبا 42 你好 cafe\u0301 end");
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (const QString& shown :
         {mixed, QString::fromUtf8("مرحبا abc بالعالم"), QString("plain latin text")}) {
      QLineEdit field;
      field.setLayoutDirection(direction);
      field.setText(shown);
      field.resize(900, 30);
      field.show();
      QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&field);
      ASSERT_NE(element, nullptr);
      QAccessibleTextInterface& text = *element->textInterface();
      const int count = text.characterCount();
      for (int start = 0; start < count; start += 3)
        for (int end = start + 1; end <= count; end += 4) {
          ASSERT_EQ(accessibleRangeExtents(text, false, start, end), unitedOneByOne(text, start, end))
              << shown.toStdString() << " " << start << ".." << end << " direction " << direction;
        }
      EXPECT_TRUE(accessibleRangeExtents(text, false, 4, 4).isNull());
    }
  }
}

TEST(AccessibleTextExtentsTest, ARangeOfTheLongestTextAFieldAcceptsAsksForAFewRectangles) {
  ui::testing::qtTestApplication();
  QLineEdit field;
  QString shown;
  while (shown.size() < field.maxLength()) shown += QString::fromUtf8("Hello שלום مرحبا 你好 e\u0301 ");
  field.setText(shown);
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&field);
  ASSERT_NE(element, nullptr);
  CountedCharacterRects text(*element->textInterface());
  const int count = text.characterCount();
  ASSERT_EQ(count, field.maxLength());
  for (const auto& [start, end] :
       {std::pair(0, count), std::pair(1, count - 1), std::pair(count / 2, count)}) {
    text.asked = 0;
    EXPECT_FALSE(accessibleRangeExtents(text, false, start, end).isNull());
    EXPECT_LE(text.asked, 16) << start << ".." << end;
  }
}

}  // namespace
}  // namespace tavrin::platform
