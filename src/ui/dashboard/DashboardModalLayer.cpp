#include "ui/dashboard/DashboardModalLayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/design/AppColor.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::dashboard {
namespace {

const design::AppColor& modalScrimColor() {
  static const design::AppColor scrim{QColor(0, 0, 0, 26), QColor(0, 0, 0, 66)};
  return scrim;
}

}  // namespace

DashboardModalLayer::DashboardModalLayer(QWidget* parent) : QWidget(parent) {
  hide();
  parent->installEventFilter(this);
}

void DashboardModalLayer::present(QWidget* card, std::function<void()> onDismiss) {
  clear();
  card_ = card;
  onDismiss_ = std::move(onDismiss);
  card_->setParent(this);
  card_->installEventFilter(this);
  card_->adjustSize();
  setGeometry(parentWidget()->rect());
  placeCard();
  card_->show();
  show();
  raise();
}

void DashboardModalLayer::clear() {
  if (card_) card_->deleteLater();
  card_ = nullptr;
  onDismiss_ = nullptr;
  hide();
}

void DashboardModalLayer::requestDismissal() {
  if (!card_) return;
  // The dismissal may clear the layer, which drops the function being called.
  const auto dismiss = onDismiss_;
  if (dismiss) dismiss();
}

bool DashboardModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    setGeometry(parentWidget()->rect());
  }
  // A card whose content grows or shrinks (a section switched on) is measured and placed
  // again, rather than squeezing its content into the old size.
  if (watched == card_ && event->type() == QEvent::LayoutRequest) placeCard();
  return QWidget::eventFilter(watched, event);
}

void DashboardModalLayer::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), design::resolvedFor(*this, modalScrimColor()));
}

void DashboardModalLayer::mousePressEvent(QMouseEvent* event) {
  if (card_ && !card_->geometry().contains(event->position().toPoint())) requestDismissal();
  event->accept();
}

void DashboardModalLayer::resizeEvent(QResizeEvent* event) {
  placeCard();
  QWidget::resizeEvent(event);
}

void DashboardModalLayer::placeCard() {
  if (!card_) return;
  QSize size = card_->sizeHint().boundedTo(this->size());
  if (card_->hasHeightForWidth()) size.setHeight(std::min(card_->heightForWidth(size.width()), height()));
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

}  // namespace tavrin::ui::dashboard
