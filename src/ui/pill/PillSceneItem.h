#pragma once
// The pill's one Qt Quick item: paints the canvas from the model, follows the pointer
// (hover, tooltip), turns clicks into the model's controls, opens the resting pill's
// context menu and scrolls a capped error card. Reports the drawn parts after each paint
// so the panel can take input only there. Main thread (painting on the scene graph's sync).

#include <QQuickPaintedItem>
#include <QRegion>
#include <functional>

#include "ui/pill/PillPainter.h"

namespace tavrin::ui::pill {

class PillSceneItem final : public QQuickPaintedItem {
 public:
  explicit PillSceneItem(PillModel& model, QQuickItem* parent = nullptr);
  ~PillSceneItem() override;

  void paint(QPainter* painter) override;
  // The drawn container, callout and notch of the last paint, in item coordinates.
  QRegion drawnRegion() const { return drawn_; }
  // Called on the main thread when the drawn parts changed.
  std::function<void(const QRegion&)> onDrawnRegionChanged;

  // The click at `point` as the pointer would make it: buttons, rows and cards act.
  void click(const QPointF& point);
  // How far the answer card's body can scroll (from the last paint).
  double answerScrollLimit() const { return painter_.answerBodyScrollLimit(); }

 protected:
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void modelChanged();
  void pointerMoved(const QPointF& point, const QPoint& global);
  void showContextMenu(const QPoint& global);

  PillModel& model_;
  PillPainter painter_;
  std::vector<PillHitRegion> hits_;
  QRegion drawn_;
  double errorScroll_ = 0;
  double answerScroll_ = 0;
  std::optional<std::string> answerScrollPage_;
};

}  // namespace tavrin::ui::pill
