#include "ui/pill/PillSceneItem.h"

#include <QCursor>
#include <QMenu>
#include <QToolTip>

namespace tavrin::ui::pill {

PillSceneItem::PillSceneItem(PillModel& model, QQuickItem* parent)
    : QQuickPaintedItem(parent), model_(model), painter_(model) {
  setSize(QSizeF(kCanvasSize, kCanvasSize));
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
  setAntialiasing(true);
  model_.onChange = [this] { modelChanged(); };
}

PillSceneItem::~PillSceneItem() { model_.onChange = nullptr; }

void PillSceneItem::modelChanged() {
  const auto& error = model_.inputs().pillErrorState;
  if (error && model_.view().renderedState == DisplayState::pillError)
    model_.recordPillErrorHeight(PillPainter::errorCardHeight(*error));
  if (!error) errorScroll_ = 0;
  // A new answer state or page starts at the top of its body.
  const auto viewed =
      viewedMessageID(model_.inputs().assistantTurnAnswerState, model_.answerCard().messageIndex);
  if (viewed != answerScrollPage_) {
    answerScrollPage_ = viewed;
    answerScroll_ = 0;
  }
  update();
}

void PillSceneItem::paint(QPainter* painter) {
  painter_.setErrorBodyScroll(errorScroll_);
  painter_.setAnswerBodyScroll(answerScroll_);
  painter_.paint(*painter);
  hits_ = painter_.hitRegions();
  const QRegion drawn = painter_.drawnRegion();
  if (drawn == drawn_) return;
  drawn_ = drawn;
  // Painting may run on the scene graph's thread; the window system is told on the main one.
  QMetaObject::invokeMethod(
      this,
      [this, drawn] {
        if (onDrawnRegionChanged) onDrawnRegionChanged(drawn);
      },
      Qt::QueuedConnection);
}

void PillSceneItem::hoverEnterEvent(QHoverEvent* event) { pointerMoved(event->position(), QCursor::pos()); }

void PillSceneItem::hoverMoveEvent(QHoverEvent* event) { pointerMoved(event->position(), QCursor::pos()); }

void PillSceneItem::hoverLeaveEvent(QHoverEvent*) {
  model_.setHovering(false);
  QToolTip::hideText();
}

void PillSceneItem::pointerMoved(const QPointF& point, const QPoint& global) {
  const bool inside = painter_.containerRect().contains(point);
  const bool wasInside = model_.view().isHovering;
  model_.setHovering(inside);
  if (inside && !wasInside) {
    const auto help = pillHelpText(model_.inputs());
    if (!help.empty()) QToolTip::showText(global, QString::fromStdString(help));
  } else if (!inside && wasInside) {
    QToolTip::hideText();
  }
}

void PillSceneItem::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && painter_.containerRect().contains(event->position())) {
    showContextMenu(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  event->setAccepted(event->button() == Qt::LeftButton);
}

void PillSceneItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) click(event->position());
}

void PillSceneItem::click(const QPointF& point) {
  // A card's tap counts together with the button under it; otherwise the topmost control acts.
  std::function<void(PillModel&)> control;
  bool onCard = false;
  for (const auto& hit : hits_) {
    if (!hit.rect.contains(point)) continue;
    if (hit.kind == PillHitRegion::Kind::card) onCard = true;
    if ((hit.kind == PillHitRegion::Kind::button || hit.kind == PillHitRegion::Kind::statusRow) && hit.action)
      control = hit.action;
  }
  if (control) control(model_);
  if (onCard) model_.tapCard();
}

void PillSceneItem::wheelEvent(QWheelEvent* event) {
  const DisplayState rendered = model_.view().renderedState;
  if (rendered == DisplayState::pillError) {
    errorScroll_ = std::max(errorScroll_ - event->angleDelta().y() / 4.0, 0.0);
  } else if (rendered == DisplayState::assistantTurnAnswer) {
    answerScroll_ =
        std::clamp(answerScroll_ - event->angleDelta().y() / 4.0, 0.0, painter_.answerBodyScrollLimit());
  } else {
    event->ignore();
    return;
  }
  update();
}

void PillSceneItem::showContextMenu(const QPoint& global) {
  const auto items = pillContextMenu(model_.view().renderedState, model_.inputs());
  if (items.empty()) return;
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& item : items) {
    if (item.kind == PillMenuItem::Kind::divider) {
      menu->addSeparator();
      continue;
    }
    QString title = QString::fromStdString(item.title);
    if (!item.preview.empty()) title += QStringLiteral("\n") + QString::fromStdString(item.preview);
    QAction* action = menu->addAction(title);
    QObject::connect(action, &QAction::triggered, menu,
                     [this, kind = item.kind] { model_.menuAction(kind); });
  }
  menu->popup(global);
}

}  // namespace tavrin::ui::pill
