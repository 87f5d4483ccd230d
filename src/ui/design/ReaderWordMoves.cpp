#include "ui/design/ReaderWordMoves.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <optional>
#include <string_view>

#include "foundation/ReaderWords.h"

namespace tavrin::ui::design {
namespace {

enum class WordAction { move, select, erase };

struct WordKey {
  bool forward;  // logically for an erase, on screen (Ctrl+Right) for a move
  WordAction action;
};

std::optional<WordKey> wordKeyOf(const QKeyEvent& event) {
  static constexpr struct {
    QKeySequence::StandardKey key;
    WordKey word;
  } kKeys[] = {
      {QKeySequence::MoveToNextWord, {true, WordAction::move}},
      {QKeySequence::MoveToPreviousWord, {false, WordAction::move}},
      {QKeySequence::SelectNextWord, {true, WordAction::select}},
      {QKeySequence::SelectPreviousWord, {false, WordAction::select}},
      {QKeySequence::DeleteEndOfWord, {true, WordAction::erase}},
      {QKeySequence::DeleteStartOfWord, {false, WordAction::erase}},
  };
  for (const auto& binding : kKeys)
    if (event.matches(binding.key)) return binding.word;
  return std::nullopt;
}

std::u16string_view unitsOf(QStringView text) {
  return {text.utf16(), static_cast<std::size_t>(text.size())};
}

// Where a caret moving by word from `from` stops, when the toolkit's own finder stops at
// `toolkitStop` (before the text's start or past its end when it moves on to another line): at
// the first word that a reader reads on the way. So a text that the toolkit cuts where ICU does
// moves as the toolkit moves it, and a run that it takes for one word, as it takes a run of
// Chinese, Japanese or Thai, stops at each word read.
int wordStop(QStringView text, int from, int toolkitStop) {
  const auto to = static_cast<std::size_t>(std::clamp(toolkitStop, 0, static_cast<int>(text.size())));
  const std::optional<std::size_t> start =
      foundation::readerWordStartBetween(unitsOf(text), static_cast<std::size_t>(from), to);
  return start ? static_cast<int>(*start) : toolkitStop;
}

bool showsItsText(const QLineEdit& field) {
  return field.echoMode() == QLineEdit::Normal && field.inputMask().isEmpty();
}

// The desktop's middle-click paste takes the selection a key or the mouse made, as the toolkit
// gives it after its own moves: the selected text of a field that shows its text, and nothing
// of a hidden one (a password) or where nothing is selected.
void offerPrimarySelection(const QLineEdit& field) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || field.echoMode() != QLineEdit::Normal || !field.hasSelectedText())
    return;
  clipboard->setText(field.selectedText(), QClipboard::Selection);
}

// An editor offers its selection in every form it would copy it in, as the toolkit does; only
// the editor and the classes derived from it may make that data.
template <typename Editor>  // QPlainTextEdit or QTextEdit
void offerPrimarySelection(const Editor& editor) {
  struct SelectionData : Editor {
    using Editor::createMimeDataFromSelection;
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection() || !editor.textCursor().hasSelection()) return;
  clipboard->setMimeData((editor.*&SelectionData::createMimeDataFromSelection)(), QClipboard::Selection);
}

// Whether the field took the key. What the toolkit does alike in every script (erasing a
// selection, a hidden text's moves to its ends) is left to it.
bool moveByWord(QLineEdit& field, WordKey key) {
  const bool erase = key.action == WordAction::erase;
  if (!showsItsText(field) || (erase && (field.isReadOnly() || field.hasSelectedText()))) return false;
  const QString text = field.text();
  const int caret = field.cursorPosition();
  // The toolkit's own stop, where Ctrl+Right goes back in a right-to-left text.
  const QTextLayout toolkitWords(text);
  const bool forward = key.forward != (!erase && text.isRightToLeft());
  const int toolkitStop = forward ? toolkitWords.nextCursorPosition(caret, QTextLayout::SkipWords)
                                  : toolkitWords.previousCursorPosition(caret, QTextLayout::SkipWords);
  const int stop = wordStop(text, caret, toolkitStop);
  switch (key.action) {
    case WordAction::move:
      field.setCursorPosition(stop);
      break;
    case WordAction::select: {
      const int start = field.selectionStart();
      const int anchor = !field.hasSelectedText() ? caret : caret == start ? field.selectionEnd() : start;
      field.setSelection(anchor, stop - anchor);
      break;
    }
    case WordAction::erase:
      if (stop == caret) break;
      field.setSelection(caret, stop - caret);
      field.del();
      break;
  }
  offerPrimarySelection(field);
  return true;
}

QTextCursor::MoveOperation toolkitMove(WordKey key) {
  if (key.action == WordAction::erase) return key.forward ? QTextCursor::NextWord : QTextCursor::PreviousWord;
  return key.forward ? QTextCursor::WordRight : QTextCursor::WordLeft;
}

template <typename Editor>  // QPlainTextEdit or QTextEdit
bool moveByWord(Editor& editor, WordKey key) {
  const bool erase = key.action == WordAction::erase;
  const Qt::TextInteractionFlags flags = editor.textInteractionFlags();
  if (!(flags & (erase ? Qt::TextEditable : Qt::TextSelectableByKeyboard | Qt::TextEditable))) return false;
  QTextCursor cursor = editor.textCursor();
  if (erase && (editor.isReadOnly() || cursor.hasSelection())) return false;
  // The toolkit's own stop, which moves on to the next or previous line at a line's end.
  QTextCursor toolkitMoved(cursor);
  toolkitMoved.movePosition(toolkitMove(key));
  const QTextBlock block = cursor.block();
  const int stop = block.position() + wordStop(block.text(), cursor.positionInBlock(),
                                               toolkitMoved.position() - block.position());
  cursor.setPosition(stop,
                     key.action == WordAction::move ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
  if (erase) cursor.removeSelectedText();
  editor.setTextCursor(cursor);
  offerPrimarySelection(editor);
  return true;
}

void selectWordAt(QLineEdit& field, QPointF point) {
  if (!showsItsText(field)) return;
  const QString text = field.text();
  const foundation::TextRange word = foundation::wordAround(
      unitsOf(text), static_cast<std::size_t>(field.cursorPositionAt(point.toPoint())));
  if (word.length > 0) field.setSelection(static_cast<int>(word.location), static_cast<int>(word.length));
}

template <typename Editor>
void selectWordAt(Editor& editor, QPointF point) {
  if (!(editor.textInteractionFlags() & Qt::TextSelectableByMouse)) return;
  QTextCursor cursor = editor.cursorForPosition(point.toPoint());
  const QTextBlock block = cursor.block();
  const QString text = block.text();
  const foundation::TextRange word =
      foundation::wordAround(unitsOf(text), static_cast<std::size_t>(cursor.positionInBlock()));
  if (word.length == 0) return;
  cursor.setPosition(block.position() + static_cast<int>(word.location));
  cursor.setPosition(block.position() + static_cast<int>(word.end()), QTextCursor::KeepAnchor);
  const QTextCursor shown = editor.textCursor();
  if (cursor.anchor() == shown.anchor() && cursor.position() == shown.position()) return;
  editor.setTextCursor(cursor);
  offerPrimarySelection(editor);
}

// Watches the field for its word keys, and the area that shows its text for double-clicks.
template <typename Field>
class ReaderWordMoves final : public QObject {
 public:
  ReaderWordMoves(Field& field, QWidget& textArea) : QObject(&field), field_(field), textArea_(textArea) {
    field.installEventFilter(this);
    if (&textArea != &field) textArea.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (passing_) return false;
    if (event->type() == QEvent::KeyPress && watched == &field_) {
      const std::optional<WordKey> key = wordKeyOf(*static_cast<QKeyEvent*>(event));
      if (!key || !moveByWord(field_, *key)) return false;
      event->accept();
      return true;
    }
    if (event->type() != QEvent::MouseButtonDblClick || watched != &textArea_) return false;
    const auto& click = *static_cast<QMouseEvent*>(event);
    if (click.button() != Qt::LeftButton) return false;
    // The toolkit takes the double-click first, so that a third click still takes the line.
    passing_ = true;
    QCoreApplication::sendEvent(watched, event);
    passing_ = false;
    selectWordAt(field_, click.position());
    return true;
  }

 private:
  Field& field_;
  QWidget& textArea_;
  bool passing_ = false;
};

}  // namespace

void moveByReaderWords(QLineEdit& field) { new ReaderWordMoves<QLineEdit>(field, field); }

void moveByReaderWords(QPlainTextEdit& editor) {
  new ReaderWordMoves<QPlainTextEdit>(editor, *editor.viewport());
}

void moveByReaderWords(QTextEdit& editor) { new ReaderWordMoves<QTextEdit>(editor, *editor.viewport()); }

}  // namespace tavrin::ui::design
