#pragma once
// The design system's horizontal rule: 1 pixel high, as wide as its layout offers, in the
// divider colour. Main thread only.

#include <QWidget>

namespace tavrin::ui::design {

class AppDivider : public QWidget {
 public:
  explicit AppDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {1, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrin::ui::design
