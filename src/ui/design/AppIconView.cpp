#include "ui/design/AppIconView.h"

#include <QPainter>

#include "ui/design/IconLibrary.h"

namespace tavrin::ui::design {

AppIconView::AppIconView(AppIcon icon, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size) {
  setFixedSize(size, size);
}

void AppIconView::setIcon(AppIcon icon) {
  icon_ = icon;
  update();
}

void AppIconView::setForeground(std::optional<QColor> color) {
  foreground_ = std::move(color);
  update();
}

void AppIconView::paintEvent(QPaintEvent*) {
  const QColor tint = foreground_.value_or(palette().color(QPalette::WindowText));
  const qreal ratio = devicePixelRatioF();
  QImage image = IconLibrary::render(assetName(icon_), qRound(size_ * ratio), tint);
  image.setDevicePixelRatio(ratio);
  QPainter(this).drawImage(QPoint(0, 0), image);
}

}  // namespace tavrin::ui::design
