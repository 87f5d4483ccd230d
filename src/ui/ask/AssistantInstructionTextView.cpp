#include "ui/ask/AssistantInstructionTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include "foundation/UnicodeText.h"
#include "ui/design/ReaderWordMoves.h"

namespace tavrin::ui::ask {

QString firstCharacters(const QString& text, int maxCharacters) {
  const std::string utf8 = text.toStdString();
  const auto prefix = foundation::graphemePrefix(utf8, static_cast<std::size_t>(maxCharacters));
  if (prefix.size() == utf8.size()) return text;
  return QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
}

int characterCount(const QString& text) {
  return static_cast<int>(foundation::graphemeCount(text.toStdString()));
}

AssistantInstructionTextView::AssistantInstructionTextView(const QString& text, int textInset,
                                                           QWidget* parent)
    : QPlainTextEdit(parent) {
  setAccessibleName(QStringLiteral("Instructions"));
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
  QFont textFont = font();
  textFont.setPixelSize(12);
  textFont.setWeight(QFont::Normal);
  setFont(textFont);
  document()->setDocumentMargin(textInset);
  setPlainText(text);
  design::moveByReaderWords(*this);
  connect(this, &QPlainTextEdit::textChanged, this, [this] { handleEdit(); });
  // The scroll bar is decided once the view has its size.
  QTimer::singleShot(0, this, [this] { updateScrollerVisibility(); });
}

void AssistantInstructionTextView::setBoundText(const QString& text) {
  if (toPlainText() == text) return;
  settingFromHost_ = true;
  setPlainText(text);
  settingFromHost_ = false;
  updateScrollerVisibility();
}

void AssistantInstructionTextView::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) insertPlainText(source->text());
}

void AssistantInstructionTextView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  updateScrollerVisibility();
}

void AssistantInstructionTextView::handleEdit() {
  if (settingFromHost_) return;
  const QString current = toPlainText();
  const QString cut = firstCharacters(current, kMaxCharacters);
  if (cut != current) {
    const int caret = textCursor().position();
    // The cut joins the edit that went past the limit, so that one undo takes back both.
    QTextCursor overflow(document());
    overflow.joinPreviousEditBlock();
    overflow.setPosition(static_cast<int>(cut.size()));
    overflow.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    settingFromHost_ = true;
    overflow.removeSelectedText();
    overflow.endEditBlock();
    settingFromHost_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(caret, static_cast<int>(cut.size())));
    setTextCursor(cursor);
  }
  if (onEdited_) onEdited_(cut);
  updateScrollerVisibility();
}

void AssistantInstructionTextView::updateScrollerVisibility() {
  const double lines = document()->documentLayout()->documentSize().height();
  const double laidOut = lines * fontMetrics().lineSpacing();
  const double inset = document()->documentMargin();
  const bool overflows = viewport()->height() + 2 < laidOut + 2 * inset;
  setVerticalScrollBarPolicy(overflows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

}  // namespace tavrin::ui::ask
