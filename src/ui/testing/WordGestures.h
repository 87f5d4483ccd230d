#pragma once
// For ui tests: the gestures that select and erase by word in a one-line field (QLineEdit) or a
// plain text editor (QPlainTextEdit), made as the user makes them: the keys go to the field, and a
// double-click comes as the window system delivers it (press, release, press, release) just
// inside the leading edge of the character after the caret. Test thread.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWindow>

namespace tavrin::ui::testing {

// Shift+Ctrl+Right and Left, Ctrl+Delete and Ctrl+Backspace, a double-click, and Shift+End, which
// the toolkit handles itself.
enum class WordGesture { selectRight, selectLeft, eraseRight, eraseLeft, doubleClick, selectToLineEnd };

// A gesture in `text` and what it leaves: the text, and what is selected.
struct WordGestureCase {
  QString text;
  int at;  // the caret, or the character double-clicked
  WordGesture gesture;
  QString remaining, selected;
};

inline QString textIn(QWidget& field) {
  if (auto* line = qobject_cast<QLineEdit*>(&field)) return line->text();
  return static_cast<QPlainTextEdit&>(field).toPlainText();
}

inline QString selectedIn(QWidget& field) {
  if (auto* line = qobject_cast<QLineEdit*>(&field)) return line->selectedText();
  return static_cast<QPlainTextEdit&>(field).textCursor().selectedText();
}

// Shows `text` in the field with the caret at `caret`.
inline void holdText(QWidget& field, const QString& text, int caret) {
  if (auto* line = qobject_cast<QLineEdit*>(&field)) {
    line->setText(text);
    line->setCursorPosition(caret);
    return;
  }
  auto& editor = static_cast<QPlainTextEdit&>(field);
  editor.setPlainText(text);
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(caret);
  editor.setTextCursor(cursor);
}

// Makes the field's window the active one and gives the field the keyboard, as the user's click
// into it does (a field of an inactive window drops its selection when the window turns active);
// false when the window does not become active.
[[nodiscard]] inline bool focusInActiveWindow(QWidget& field) {
  field.activateWindow();
  field.setFocus();
  return QTest::qWaitForWindowActive(field.window()) && field.hasFocus();
}

// Makes the gesture at the field's caret.
inline void perform(QWidget& field, WordGesture gesture) {
  constexpr auto kSelect = Qt::ControlModifier | Qt::ShiftModifier;
  switch (gesture) {
    case WordGesture::selectRight:
      return QTest::keyClick(&field, Qt::Key_Right, kSelect);
    case WordGesture::selectLeft:
      return QTest::keyClick(&field, Qt::Key_Left, kSelect);
    case WordGesture::eraseRight:
      return QTest::keyClick(&field, Qt::Key_Delete, Qt::ControlModifier);
    case WordGesture::eraseLeft:
      return QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    case WordGesture::selectToLineEnd:
      return QTest::keyClick(&field, Qt::Key_End, Qt::ShiftModifier);
    case WordGesture::doubleClick:
      break;
  }
  auto* editor = qobject_cast<QPlainTextEdit*>(&field);
  QWidget& area = editor ? *editor->viewport() : field;
  const QRect caret = editor ? editor->cursorRect() : field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // Just inside the character's leading edge, so that the caret's place there is before it.
  const QPoint at = area.mapTo(area.window(), caret.center() + QPoint(2, 0));
  QTest::mouseDClick(area.window()->windowHandle(), Qt::LeftButton, {}, at);
}

}  // namespace tavrin::ui::testing
