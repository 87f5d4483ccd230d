#pragma once
// Shows one of our icons at a size in pixels, tinted with the foreground colour (the
// palette's window text unless set). Main thread only.

#include <QWidget>
#include <optional>

#include "ui/design/AppIcon.h"

namespace tavrin::ui::design {

class AppIconView : public QWidget {
 public:
  AppIconView(AppIcon icon, int size, QWidget* parent = nullptr);

  void setIcon(AppIcon icon);
  void setForeground(std::optional<QColor> color);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  int size_;
  std::optional<QColor> foreground_;
};

}  // namespace tavrin::ui::design
