#include "ui/design/DashboardModalHost.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/design/Appearance.h"

namespace tavrin::ui::design {

DashboardModalHost::DashboardModalHost(QWidget* card, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), card_(card), onDismiss_(std::move(onDismiss)) {
  card_->setParent(this);
  parent->installEventFilter(this);
  setGeometry(parent->rect());
  placeCard();
  raise();
}

bool DashboardModalHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void DashboardModalHost::paintEvent(QPaintEvent*) {
  const bool dark = appearanceOf(palette()) == Appearance::dark;
  QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, scrimOpacity(dark)));
}

void DashboardModalHost::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!card_->geometry().contains(event->position().toPoint()) && onDismiss_) onDismiss_();
}

void DashboardModalHost::resizeEvent(QResizeEvent*) { placeCard(); }

void DashboardModalHost::placeCard() {
  QSize size = card_->sizeHint().boundedTo(this->size());
  if (card_->hasHeightForWidth()) size.setHeight(std::min(card_->heightForWidth(size.width()), height()));
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

}  // namespace tavrin::ui::design
