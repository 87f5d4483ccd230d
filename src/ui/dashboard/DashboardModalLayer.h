#pragma once
// The layer that holds a dashboard editor: a scrim over the whole window (black at 10 %
// opacity in light appearances, 26 % in dark ones) with the card centred above it. A click
// on the scrim, outside the card, asks for the dismissal. Main thread only.

#include <QWidget>
#include <functional>

namespace tavrin::ui::dashboard {

class DashboardModalLayer : public QWidget {
 public:
  explicit DashboardModalLayer(QWidget* parent);

  void present(QWidget* card, std::function<void()> onDismiss);
  void clear();
  bool hasCard() const { return card_ != nullptr; }
  QWidget* card() const { return card_; }
  void requestDismissal();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard();

  QWidget* card_ = nullptr;
  std::function<void()> onDismiss_;
};

}  // namespace tavrin::ui::dashboard
