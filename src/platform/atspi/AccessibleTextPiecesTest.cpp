// The pieces a screen reader moves by, for every text element: at a one-line field's end, where
// the caret sits after typing, the piece there is the last one, answered at once in any script,
// and the pieces of a text follow each other with nothing left out.
#include "platform/atspi/AccessibleTextPieces.h"

#include <gtest/gtest.h>

#include <climits>

namespace tavrin::platform {
namespace {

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
// in exactly one piece, whatever the boundary.
TEST(AccessibleTextPiecesTest, PiecesFollowingEachOtherCoverTheTextOnce) {
  const QString text = QString::fromUtf8(
      "Hello, world. שלום עולם! مرحبا بالعالم؟ 你好世界。 cafe\u0301 \U0001F44B\U0001F3FD "
      "\U0001F468\u200D\U0001F469\u200D\U0001F467.\nNext line here.");
  for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::LineBoundary, QAccessible::ParagraphBoundary}) {
    SCOPED_TRACE(type);
    QString walked;
    AccessibleTextPiece piece = accessibleTextPiece(text, 0, type, AccessibleTextStep::at);
    while (piece.start >= 0) {
      ASSERT_EQ(piece.start, walked.size());
      walked += piece.text;
      piece = accessibleTextPiece(text, piece.start, type, AccessibleTextStep::after);
    }
    EXPECT_EQ(walked, text);
  }
}

}  // namespace
}  // namespace tavrin::platform
