// The pieces a screen reader moves by, for every text element: at a one-line field's end, where
// the caret sits after typing, the piece there is the last one, answered at once in any script;
// words and sentences are ICU's in every script; the pieces of a text follow each other with
// nothing left out; a field's caret moves, selects, erases and double-clicks by the words read in
// it; a multi-line editor's lines are the ones it laid out; and a selection that does not exist is
// an empty one.
#include "platform/atspi/AccessibleTextPieces.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/QtAtspiTextAnswers.h"
#include "ui/design/DashboardModalTextField.h"
#include "ui/design/ModalTextView.h"
#include "ui/testing/QtTestApplication.h"
#include "ui/testing/WordGestures.h"

namespace tavrin::platform {
namespace {

using ui::testing::WordGesture;
using ui::testing::WordGestureCase;

struct PieceCase {
  QString text;
  int offset;
  QAccessible::TextBoundaryType type;
  QString before, at, after;
};

TEST(AccessibleTextPiecesTest, ThePiecesAroundAnOffsetAreTheOnesAReaderMovesBy) {
  const QString typed = "hello world. bye";
  const QString sentences = "Hello world. Bye now.";
  const QString hebrew = QString::fromUtf8("שלום עולם");
  const QString paragraphs =
      QString("one") + QChar::ParagraphSeparator + "two" + QChar::LineSeparator + "three";
  // Every line break: CR LF, a line separator, a vertical tab, U+0085 (a paragraph's end).
  const QString breaks = QString::fromUtf8("one\r\ntwo\u2028three\u000bfour\u0085five");
  // Words and sentences as ICU's break iterators give them, the words of Chinese, Japanese and
  // Thai from its dictionaries.
  const QString chinese = QString::fromUtf8("我们今天去北京。你好世界");
  const QString japanese = QString::fromUtf8("今日はいい天気です。散歩に行きます。");
  const QString hiragana = QString::fromUtf8("ひらがなのぶんしょうです");
  const QString thai = QString::fromUtf8("ภาษาไทยง่ายนิดเดียว");
  const QString mixed = QString::fromUtf8("Tavrin 说你好。今日は東京へ行く! ภาษาไทย ok.");
  // A sentence that opens with punctuation: its first word takes it, within the sentence.
  const QString quoted = QString::fromUtf8("Hi. «Yes» no");
  const PieceCase cases[] = {
      {typed, 16, QAccessible::WordBoundary, "bye", "bye", ""},
      {typed, -1, QAccessible::WordBoundary, "bye", "bye", ""},
      {typed, 13, QAccessible::WordBoundary, "world. ", "bye", ""},
      {typed, 6, QAccessible::WordBoundary, "hello ", "world. ", "bye"},
      {typed, 0, QAccessible::WordBoundary, "", "hello ", "world. "},
      {typed, 16, QAccessible::SentenceBoundary, typed, typed, ""},
      {sentences, 3, QAccessible::SentenceBoundary, "", "Hello world. ", "Bye now."},
      {sentences, 21, QAccessible::SentenceBoundary, "Bye now.", "Bye now.", ""},
      {typed, 16, QAccessible::CharBoundary, "e", "", ""},
      {typed, 15, QAccessible::CharBoundary, "y", "e", ""},
      {typed, 16, QAccessible::LineBoundary, typed, typed, ""},
      {hebrew, 6, QAccessible::WordBoundary, hebrew.left(5), hebrew.mid(5), ""},
      {hebrew, 9, QAccessible::WordBoundary, hebrew.mid(5), hebrew.mid(5), ""},
      {QString::fromUtf8("e\u0301t\u00e9"), 0, QAccessible::CharBoundary, "", QString::fromUtf8("e\u0301"),
       "t"},
      {QString::fromUtf8("a\U0001F44B\U0001F3FDb"), 1, QAccessible::CharBoundary, "a",
       QString::fromUtf8("\U0001F44B\U0001F3FD"), "b"},
      {paragraphs, 5, QAccessible::ParagraphBoundary, QString("one") + QChar::ParagraphSeparator,
       QString("two") + QChar::LineSeparator + "three", ""},
      {paragraphs, 5, QAccessible::LineBoundary, QString("one") + QChar::ParagraphSeparator,
       QString("two") + QChar::LineSeparator, "three"},
      {breaks, 6, QAccessible::LineBoundary, "one\r\n", QString::fromUtf8("two\u2028"),
       QString::fromUtf8("three\u000b")},
      {breaks, 6, QAccessible::ParagraphBoundary, "one\r\n",
       QString::fromUtf8("two\u2028three\u000bfour\u0085"), "five"},
      {chinese, 1, QAccessible::WordBoundary, "", QString::fromUtf8("我们"), QString::fromUtf8("今天")},
      {chinese, 6, QAccessible::WordBoundary, QString::fromUtf8("去"), QString::fromUtf8("北京。"),
       QString::fromUtf8("你好")},
      {chinese, 12, QAccessible::WordBoundary, QString::fromUtf8("世界"), QString::fromUtf8("世界"), ""},
      {japanese, 3, QAccessible::WordBoundary, QString::fromUtf8("は"), QString::fromUtf8("いい"),
       QString::fromUtf8("天気")},
      {japanese, 8, QAccessible::WordBoundary, QString::fromUtf8("天気"), QString::fromUtf8("です。"),
       QString::fromUtf8("散歩")},
      {hiragana, 8, QAccessible::WordBoundary, QString::fromUtf8("ぶん"), QString::fromUtf8("しょう"),
       QString::fromUtf8("です")},
      {thai, 5, QAccessible::WordBoundary, QString::fromUtf8("ภาษา"), QString::fromUtf8("ไทย"),
       QString::fromUtf8("ง่าย")},
      {thai, 12, QAccessible::WordBoundary, QString::fromUtf8("ง่าย"), QString::fromUtf8("นิด"),
       QString::fromUtf8("เดียว")},
      {mixed, 9, QAccessible::WordBoundary, QString::fromUtf8("说"), QString::fromUtf8("你好。"),
       QString::fromUtf8("今日")},
      {mixed, 19, QAccessible::WordBoundary, QString::fromUtf8("へ"), QString::fromUtf8("行く! "),
       QString::fromUtf8("ภาษา")},
      {mixed, 26, QAccessible::WordBoundary, QString::fromUtf8("ภาษา"), QString::fromUtf8("ไทย "), "ok."},
      {quoted, 5, QAccessible::WordBoundary, "Hi. ", QString::fromUtf8("«Yes» "), "no"},
      {typed, 3, QAccessible::NoBoundary, "", typed, ""},
      {typed, 17, QAccessible::WordBoundary, "", "", ""},
      {typed, INT_MIN, QAccessible::WordBoundary, "", "", ""},
      {"", 0, QAccessible::WordBoundary, "", "", ""},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.offset) + " by " + std::to_string(c.type));
    const auto expect = [&](AccessibleTextStep step, const QString& expected) {
      const AccessibleTextPiece piece = accessibleTextPiece(c.text, c.offset, c.type, step);
      EXPECT_EQ(piece.text, expected) << static_cast<int>(step);
      if (expected.isEmpty())
        EXPECT_EQ(std::pair(piece.start, piece.end), std::pair(-1, -1));
      else
        EXPECT_EQ(c.text.mid(piece.start, piece.end - piece.start), expected);
    };
    expect(AccessibleTextStep::before, c.before);
    expect(AccessibleTextStep::at, c.at);
    expect(AccessibleTextStep::after, c.after);
  }
}

// Walking a mixed-script text piece by piece from its start reaches its end with every character
// in exactly one piece, whatever the boundary, and each word lies within its sentence.
TEST(AccessibleTextPiecesTest, PiecesFollowingEachOtherCoverTheTextOnce) {
  const QString text = QString::fromUtf8(
      "Hello, world. שלום עולם! مرحبا بالعالم؟ 你好世界。 cafe\u0301 \U0001F44B\U0001F3FD "
      "\U0001F468\u200D\U0001F469\u200D\U0001F467.\nNext line here. «Quoted» 今日は晴れ。ภาษาไทย\r\nend");
  for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
    SCOPED_TRACE(type);
    QString walked;
    AccessibleTextPiece piece = accessibleTextPiece(text, 0, type, AccessibleTextStep::at);
    while (piece.start >= 0) {
      ASSERT_EQ(piece.start, walked.size());
      walked += piece.text;
      if (type == QAccessible::WordBoundary) {
        const AccessibleTextPiece sentence =
            accessibleTextPiece(text, piece.start, QAccessible::SentenceBoundary, AccessibleTextStep::at);
        EXPECT_LE(piece.end, sentence.end)
            << piece.text.toStdString() << " in " << sentence.text.toStdString();
      }
      piece = accessibleTextPiece(text, piece.start, type, AccessibleTextStep::after);
    }
    EXPECT_EQ(walked, text);
  }
}

// The one-line field of the Add-word sheet and the Snippets editor, shown with room for their text.
struct WordFields {
  WordFields() {
    line.resize(600, 30);
    editor.resize(600, 200);
    line.show();
    editor.show();
  }
  QApplication& application = ui::testing::qtTestApplication();
  ui::design::DashboardModalTextField line{QString(), Qt::AlignLeft, {}};
  ui::design::ModalTextView editor{QString(), {}};
};

int caretOf(QWidget& field) {
  if (auto* line = qobject_cast<QLineEdit*>(&field)) return line->cursorPosition();
  return static_cast<QPlainTextEdit&>(field).textCursor().position();
}

// Where the caret stops, pressing the key with Ctrl until it stops no more.
std::vector<int> caretStops(QWidget& field, Qt::Key key) {
  std::vector<int> stops;
  for (int before = -1; caretOf(field) != before && stops.size() < 100;) {
    before = caretOf(field);
    QTest::keyClick(&field, key, Qt::ControlModifier);
    if (caretOf(field) != before) stops.push_back(caretOf(field));
  }
  return stops;
}

struct WordWalkCase {
  QString text;
  std::vector<int> rightFromStart, leftFromEnd;
};

// Ctrl+Right and Ctrl+Left stop at every word a reader reads, in every script: Chinese, Japanese
// and Thai word by word, where the toolkit's finder went from one end to the other at once. Latin
// text stops where the toolkit's finder stops, punctuation included.
TEST(AccessibleTextPiecesTest, AFieldsCaretMovesByTheWordsAReaderReads) {
  WordFields fields;
  const WordWalkCase cases[] = {
      {"hello, world. bye", {5, 7, 12, 14, 17}, {14, 12, 7, 5, 0}},
      {"don't stop", {3, 4, 6, 10}, {6, 4, 3, 0}},
      {QString::fromUtf8("Hi. «Yes» no"), {2, 4, 10, 12}, {10, 4, 2, 0}},
      {QString::fromUtf8("我们今天去北京。你好世界"), {2, 4, 5, 8, 10, 12}, {10, 8, 5, 4, 2, 0}},
      {QString::fromUtf8("今日はいい天気です。散歩に行きます。"),
       {2, 3, 5, 7, 10, 12, 13, 15, 18},
       {15, 13, 12, 10, 7, 5, 3, 2, 0}},
      {QString::fromUtf8("ภาษาไทยง่ายนิดเดียว"), {4, 7, 11, 14, 19}, {14, 11, 7, 4, 0}},
  };
  for (QWidget* field : {static_cast<QWidget*>(&fields.line), static_cast<QWidget*>(&fields.editor)})
    for (const WordWalkCase& c : cases) {
      SCOPED_TRACE(field->metaObject()->className() + (" " + c.text.toStdString()));
      ui::testing::holdText(*field, c.text, 0);
      const std::vector<int> right = caretStops(*field, Qt::Key_Right);
      EXPECT_EQ(right, c.rightFromStart);
      EXPECT_EQ(caretStops(*field, Qt::Key_Left), c.leftFromEnd);
      // Every word that a reader reads is met on the way.
      for (int at = 0; at < c.text.size();) {
        const AccessibleTextPiece piece =
            accessibleTextPiece(c.text, at, QAccessible::WordBoundary, AccessibleTextStep::after);
        if (piece.start < 0) break;
        EXPECT_EQ(std::ranges::count(right, piece.start), 1) << piece.text.toStdString() << " is passed over";
        at = piece.start;
      }
    }
}

// Selecting and erasing by word, and a double-click, take the words a reader reads.
TEST(AccessibleTextPiecesTest, AFieldSelectsAndErasesTheWordsAReaderReads) {
  WordFields fields;
  const QString chinese = QString::fromUtf8("我们今天去北京。你好世界");
  const QString japanese = QString::fromUtf8("今日はいい天気です。");
  const QString thai = QString::fromUtf8("ภาษาไทยง่ายนิดเดียว");
  const QString latin = "hello, world. bye";
  const WordGestureCase cases[] = {
      {chinese, 0, WordGesture::selectRight, chinese, QString::fromUtf8("我们")},
      {chinese, 12, WordGesture::selectLeft, chinese, QString::fromUtf8("世界")},
      {chinese, 5, WordGesture::eraseRight, QString::fromUtf8("我们今天去你好世界"), ""},
      {chinese, 12, WordGesture::eraseLeft, QString::fromUtf8("我们今天去北京。你好"), ""},
      {thai, 7, WordGesture::eraseLeft, QString::fromUtf8("ภาษาง่ายนิดเดียว"), ""},
      {chinese, 3, WordGesture::doubleClick, chinese, QString::fromUtf8("今天")},
      {japanese, 6, WordGesture::doubleClick, japanese, QString::fromUtf8("天気")},
      {latin, 0, WordGesture::selectRight, latin, "hello"},
      {latin, 17, WordGesture::eraseLeft, "hello, world. ", ""},
      {latin, 7, WordGesture::eraseRight, "hello, . bye", ""},
      {latin, 8, WordGesture::doubleClick, latin, "world"},
  };
  for (QWidget* field : {static_cast<QWidget*>(&fields.line), static_cast<QWidget*>(&fields.editor)})
    for (const WordGestureCase& c : cases) {
      SCOPED_TRACE(field->metaObject()->className() + (" " + c.text.toStdString()) + " at " +
                   std::to_string(c.at) + " by " + std::to_string(static_cast<int>(c.gesture)));
      ASSERT_TRUE(ui::testing::focusInActiveWindow(*field));
      ui::testing::holdText(*field, c.text, c.at);
      ui::testing::perform(*field, c.gesture);
      EXPECT_EQ(ui::testing::textIn(*field), c.remaining);
      EXPECT_EQ(ui::testing::selectedIn(*field), c.selected);
    }
}

// AtspiTextBoundaryType's two ends of a line, and AtspiTextGranularity's line.
constexpr std::int64_t kLineStart = 5;
constexpr std::int64_t kLineEnd = 6;
constexpr std::int64_t kLineGranularity = 3;

// An answer's arguments as a reader reads them: "text" 0 21.
std::string readAnswer(const QList<QVariant>& answer) {
  std::string read;
  for (const QVariant& argument : answer)
    read += argument.metaType() == QMetaType::fromType<QString>()
                ? "\"" + argument.toString().toStdString() + "\" "
                : std::to_string(argument.toInt()) + " ";
  return read;
}

std::string answered(QWidget& widget, std::string_view method, const AtspiArgumentValues& values) {
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&widget);
  return readAnswer(
      answerAtspiTextCall(element, "org.a11y.atspi.Text", method, values).value_or(QList<QVariant>{}));
}

std::string pieceAnswer(const AccessibleTextPiece& piece) {
  return readAnswer({piece.text, piece.start, piece.end});
}

struct LineCase {
  QWidget* editor;
  int offset;
  AccessibleTextPiece before, at, after;
};

// A multi-line editor's lines as a reader asks for them over the bus, by either end of a line and
// by the line's granularity: the lines the editor laid its text out in, the line after the first
// is the second, and there is none before the first.
TEST(AccessibleTextPiecesTest, AMultiLineEditorsLinesAreTheOnesItLaidOut) {
  ui::testing::qtTestApplication();
  // The Snippets editor, wide enough for each paragraph to fit its line.
  ui::design::ModalTextView snippet("one two. three four.\nsecond line here. more\nthird", {});
  snippet.resize(900, 200);
  snippet.show();
  const QString first = "one two. three four.\n";
  const QString second = "second line here. more\n";
  // A rich text editor that wraps its lines at 10 columns, and ends with an empty line.
  QTextEdit wrapped;
  wrapped.setLineWrapMode(QTextEdit::FixedColumnWidth);
  wrapped.setLineWrapColumnOrWidth(10);
  wrapped.setWordWrapMode(QTextOption::WordWrap);
  wrapped.setPlainText("one two. three four.\n");
  wrapped.show();
  const LineCase cases[] = {
      {&snippet, 0, {}, {first, 0, 21}, {second, 21, 44}},
      {&snippet, 20, {}, {first, 0, 21}, {second, 21, 44}},
      {&snippet, 30, {first, 0, 21}, {second, 21, 44}, {"third", 44, 49}},
      {&snippet, 44, {second, 21, 44}, {"third", 44, 49}, {}},
      {&snippet, 49, {second, 21, 44}, {"third", 44, 49}, {}},
      {&wrapped, 0, {}, {"one two. ", 0, 9}, {"three ", 9, 15}},
      {&wrapped, 12, {"one two. ", 0, 9}, {"three ", 9, 15}, {"four.\n", 15, 21}},
      {&wrapped, 21, {"four.\n", 15, 21}, {"", 21, 21}, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.editor->metaObject()->className() + std::string(" at ") + std::to_string(c.offset));
    for (const std::int64_t boundary : {kLineStart, kLineEnd}) {
      SCOPED_TRACE(boundary);
      EXPECT_EQ(answered(*c.editor, "GetTextBeforeOffset", {c.offset, boundary}), pieceAnswer(c.before));
      EXPECT_EQ(answered(*c.editor, "GetTextAtOffset", {c.offset, boundary}), pieceAnswer(c.at));
      EXPECT_EQ(answered(*c.editor, "GetTextAfterOffset", {c.offset, boundary}), pieceAnswer(c.after));
    }
    EXPECT_EQ(answered(*c.editor, "GetStringAtOffset", {c.offset, kLineGranularity}), pieceAnswer(c.at));
  }
}

// A reader asks for the selection at every focus and caret move: one that does not exist is an
// empty one, and one that does is where it is.
TEST(AccessibleTextPiecesTest, ASelectionThatDoesNotExistIsEmpty) {
  ui::testing::qtTestApplication();
  QLineEdit field("hello world");
  ui::design::ModalTextView editor("hello\nworld", {});
  QLineEdit selected("hello world");
  selected.setSelection(2, 5);
  struct SelectionCase {
    QWidget* element;
    std::int64_t index;
    int start, end;
  };
  for (const SelectionCase& c : {
           SelectionCase{&field, 0, 0, 0},
           SelectionCase{&field, 1, 0, 0},
           SelectionCase{&field, -1, 0, 0},
           SelectionCase{&editor, 0, 0, 0},
           SelectionCase{&selected, 0, 2, 7},
           SelectionCase{&selected, 1, 0, 0},
           SelectionCase{&selected, std::numeric_limits<std::int32_t>::max(), 0, 0},
       })
    EXPECT_EQ(answered(*c.element, "GetSelection", {c.index}), readAnswer({c.start, c.end}))
        << c.element->metaObject()->className() << " " << c.index;
}

}  // namespace
}  // namespace tavrin::platform
