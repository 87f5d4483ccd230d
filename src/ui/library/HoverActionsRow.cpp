#include "ui/library/HoverActionsRow.h"

#include <QMouseEvent>

#include "ui/design/AnimationPresets.h"

namespace tavrin::ui::library {

HoverActionsRow::HoverActionsRow(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), onClick_(std::move(onClick)) {
  setAttribute(Qt::WA_Hover);
}

void HoverActionsRow::setActions(QWidget* actions) {
  actions_ = actions;
  fade_ = new QGraphicsOpacityEffect(actions);
  fade_->setOpacity(0.0);
  actions->setGraphicsEffect(fade_);
  applyHitTesting();
  fadeAnimation_ = new QPropertyAnimation(fade_, "opacity", this);
  fadeAnimation_->setDuration(static_cast<int>(design::AnimationPresets::quick.duration.count() * 1000));
  fadeAnimation_->setEasingCurve(QEasingCurve::OutCubic);
}

void HoverActionsRow::setHovered(bool hovered) {
  if (hovered == hovered_) return;
  hovered_ = hovered;
  if (!actions_) return;
  applyHitTesting();
  fadeAnimation_->stop();
  fadeAnimation_->setStartValue(fade_->opacity());
  fadeAnimation_->setEndValue(hovered ? 1.0 : 0.0);
  fadeAnimation_->start();
}

void HoverActionsRow::applyHitTesting() {
  // Every button in the box follows, so none takes a click while hidden.
  actions_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered_);
  for (auto* child : actions_->findChildren<QWidget*>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered_);
}

void HoverActionsRow::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void HoverActionsRow::leaveEvent(QEvent* event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

void HoverActionsRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void HoverActionsRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click && onClick_) onClick_();
}

}  // namespace tavrin::ui::library
