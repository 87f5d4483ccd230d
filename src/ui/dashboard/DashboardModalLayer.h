#pragma once
// The layer that holds a dashboard card (an editor, the activity detail): a scrim over the
// whole parent (black at 10 % opacity in light appearances, 26 % in dark ones) with the card
// centred above it. It follows its parent's size and the card's own (a card that grows is
// placed again). A click on the scrim, outside the card, asks for the dismissal, as the card's
// Cancel does. Main thread only.

#include <QWidget>
#include <functional>

namespace tavrin::ui::dashboard {

class DashboardModalLayer : public QWidget {
 public:
  explicit DashboardModalLayer(QWidget* parent);

  // Shows `card` (taking it over), replacing the card shown without running its dismissal.
  void present(QWidget* card, std::function<void()> onDismiss);
  // Removes the card shown; it is deleted once the event that closed it has returned.
  void clear();
  bool hasCard() const { return card_ != nullptr; }
  QWidget* card() const { return card_; }
  void requestDismissal();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard();

  QWidget* card_ = nullptr;
  std::function<void()> onDismiss_;
};

}  // namespace tavrin::ui::dashboard
