#include "ui/design/DashboardModalTextField.h"

#include <QKeyEvent>
#include <QTimer>

#include "ui/design/AppPalette.h"
#include "ui/design/ReaderWordMoves.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {

DashboardModalTextField::DashboardModalTextField(const QString& text, Qt::Alignment alignment,
                                                 std::function<void()> onCancel, QWidget* parent)
    : QLineEdit(text, parent), onCancel_(std::move(onCancel)) {
  setFrame(false);
  setAlignment(alignment | Qt::AlignVCenter);
  QFont medium = font();
  medium.setPixelSize(13);
  medium.setWeight(QFont::Medium);
  setFont(medium);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  applyColors();
  moveByReaderWords(*this);
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (onChanged_) onChanged_(text);
  });
}

void DashboardModalTextField::requestFocus() {
  focusRequested_ = true;
  QTimer::singleShot(0, this, [this] {
    if (window()) setFocus(Qt::OtherFocusReason);
    focusRequested_ = false;
  });
}

void DashboardModalTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (onCancel_) onCancel_();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void DashboardModalTextField::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::ParentChange) applyColors();
}

void DashboardModalTextField::applyColors() {
  QPalette colors = palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, resolvedFor(*this, AppPalette::label()));
  setPalette(colors);
}

}  // namespace tavrin::ui::design
