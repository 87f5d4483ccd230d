#include "ui/design/AppIconButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/IconLibrary.h"

namespace tavrin::ui::design {

AppIconButton::AppIconButton(IconSource icon, AppIconButtonKind kind, AppButtonSize size,
                             std::optional<QString> help, const QString& accessibilityLabel,
                             std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), kind_(kind), size_(size), action_(std::move(action)) {
  if (help) setToolTip(*help);
  setAccessibleName(accessibilityLabel);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void AppIconButton::setIconSource(IconSource icon) {
  icon_ = std::move(icon);
  update();
}

QSize AppIconButton::sizeHint() const {
  const int side = iconButtonSide(size_);
  return {side, side};
}

void AppIconButton::paintEvent(QPaintEvent*) {
  const ButtonColors colors =
      iconButtonColors(kind_, buttonState(isEnabled(), isDown(), underMouse()), appearanceOf(palette()));

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(shape, colors.fill);
  if (colors.border) painter.strokePath(shape, QPen(*colors.border, 1));

  const int side = qRound(std::min(width(), height()) * 0.58);
  const qreal ratio = devicePixelRatioF();
  QImage image = IconLibrary::render(iconName(icon_), qRound(side * ratio), colors.foreground);
  image.setDevicePixelRatio(ratio);
  painter.drawImage(QPoint((width() - side) / 2, (height() - side) / 2), image);
}

}  // namespace tavrin::ui::design
