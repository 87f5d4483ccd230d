#include "ui/design/ModalTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

#include "ui/design/AppPalette.h"
#include "ui/design/ReaderWordMoves.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {

ModalTextView::ModalTextView(const QString& text, std::function<void()> onCancel, QWidget* parent)
    : QPlainTextEdit(text, parent), onCancel_(std::move(onCancel)) {
  setFrameShape(QFrame::NoFrame);
  QFont medium = font();
  medium.setPixelSize(13);
  medium.setWeight(QFont::Medium);
  setFont(medium);
  document()->setDocumentMargin(0);
  setViewportMargins(14, 10, 14, 10);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, resolvedFor(*this, AppPalette::label()));
  setPalette(colors);
  moveByReaderWords(*this);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (onChanged_) onChanged_(toPlainText());
    updateScroller();
  });
  QTimer::singleShot(0, this, [this] { updateScroller(); });
}

void ModalTextView::requestFocus() {
  QTimer::singleShot(0, this, [this] {
    if (window()) setFocus(Qt::OtherFocusReason);
  });
}

bool ModalTextView::overflows() const {
  const double contentHeight =
      document()->documentLayout()->documentSize().height() * QFontMetrics(font()).lineSpacing();
  return contentHeight > viewport()->height() + 2.0;
}

void ModalTextView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (onCancel_) onCancel_();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ModalTextView::insertFromMimeData(const QMimeData* source) {
  if (source->hasText()) insertPlainText(source->text());
}

void ModalTextView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  updateScroller();
}

void ModalTextView::updateScroller() {
  setVerticalScrollBarPolicy(overflows() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

}  // namespace tavrin::ui::design
