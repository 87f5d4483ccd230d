#pragma once
// The layer the dashboard shows its editors and the activity detail in: a scrim over the
// whole window (black at 10 % in light, 26 % in dark appearances) with the card centred on
// it. A click on the scrim, outside the card, runs `onDismiss`, as the card's Cancel does.
// It follows its parent's size. Main thread only.

#include <QWidget>
#include <functional>

namespace tavrin::ui::design {

class DashboardModalHost : public QWidget {
 public:
  DashboardModalHost(QWidget* card, std::function<void()> onDismiss, QWidget* parent);

  QWidget* card() const { return card_; }
  static double scrimOpacity(bool dark) { return dark ? 0.26 : 0.10; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard();

  QWidget* card_;
  std::function<void()> onDismiss_;
};

}  // namespace tavrin::ui::design
