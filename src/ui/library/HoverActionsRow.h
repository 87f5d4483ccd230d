#pragma once
// A list row whose action buttons show and take clicks only while the pointer is over the
// row (fading with the quick ease-out), and whose click anywhere else runs `onClick`.
// Main thread only.

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>
#include <functional>

namespace tavrin::ui::library {

class HoverActionsRow : public QWidget {
 public:
  explicit HoverActionsRow(std::function<void()> onClick, QWidget* parent = nullptr);

  // The box of buttons to reveal on hover, given once its buttons are in it.
  void setActions(QWidget* actions);
  QWidget* actions() const { return actions_; }
  bool isHovered() const { return hovered_; }
  void setHovered(bool hovered);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyHitTesting();

  std::function<void()> onClick_;
  QWidget* actions_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QPropertyAnimation* fadeAnimation_ = nullptr;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace tavrin::ui::library
