#include "ui/design/AppButton.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/IconLibrary.h"

namespace tavrin::ui::design {
namespace {

constexpr int kImageGap = 6;

int horizontalPadding(AppButtonSize size) { return size == AppButtonSize::regular ? 14 : 10; }
int imageSide(AppButtonSize size) { return size == AppButtonSize::regular ? 16 : 13; }
int fontPixels(AppButtonSize size) { return size == AppButtonSize::regular ? 13 : 12; }

}  // namespace

AppButton::AppButton(const QString& title, AppButtonKind kind, AppButtonSize size,
                     std::optional<std::string> systemImage, bool isLoading, std::function<void()> action,
                     QWidget* parent)
    : QAbstractButton(parent),
      kind_(kind),
      size_(size),
      systemImage_(std::move(systemImage)),
      isLoading_(isLoading),
      action_(std::move(action)) {
  setText(title);
  QFont font = this->font();
  font.setPixelSize(fontPixels(size));
  font.setWeight(QFont::Medium);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!isLoading_ && action_) action_();
  });
}

void AppButton::setLoading(bool loading) {
  isLoading_ = loading;
  update();
}

QSize AppButton::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  const bool hasImage = systemImage_.has_value() || isLoading_;
  const int imageWidth = hasImage ? imageSide(size_) + kImageGap : 0;
  return {textWidth + imageWidth + 2 * horizontalPadding(size_), buttonHeight(size_)};
}

ButtonState AppButton::state() const { return buttonState(isEnabled(), isDown(), underMouse()); }

void AppButton::enterEvent(QEnterEvent* event) {
  update();
  QAbstractButton::enterEvent(event);
}

void AppButton::leaveEvent(QEvent* event) {
  update();
  QAbstractButton::leaveEvent(event);
}

void AppButton::paintEvent(QPaintEvent*) {
  const ButtonColors colors = buttonColors(kind_, state(), appearanceOf(palette()));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = size_ == AppButtonSize::regular ? 8 : 6;
  if (kind_ != AppButtonKind::link) {
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);
    painter.fillPath(shape, colors.fill);
    if (colors.border) painter.strokePath(shape, QPen(*colors.border, 1));
  }

  const int side = imageSide(size_);
  const bool hasImage = systemImage_.has_value() || isLoading_;
  const int contentWidth = fontMetrics().horizontalAdvance(text()) + (hasImage ? side + kImageGap : 0);
  int x = (width() - contentWidth) / 2;
  if (hasImage) {
    const QRect imageRect(x, (height() - side) / 2, side, side);
    if (isLoading_) {
      painter.setPen(QPen(colors.foreground, 1.8, Qt::SolidLine, Qt::RoundCap));
      painter.drawArc(QRectF(imageRect).adjusted(1.5, 1.5, -1.5, -1.5), 90 * 16, 270 * 16);
    } else {
      const qreal ratio = devicePixelRatioF();
      QImage image = IconLibrary::render(*systemImage_, qRound(side * ratio), colors.foreground);
      image.setDevicePixelRatio(ratio);
      painter.drawImage(imageRect.topLeft(), image);
    }
    x += side + kImageGap;
  }
  painter.setPen(colors.foreground);
  QFont font = this->font();
  font.setUnderline(kind_ == AppButtonKind::link && state() == ButtonState::hovered);
  painter.setFont(font);
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tavrin::ui::design
