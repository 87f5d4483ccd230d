#include "ui/design/AppMenuPickerCapsuleLabel.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/AppPalette.h"
#include "ui/design/IconLibrary.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {
namespace {

constexpr int kHeight = 24;
constexpr int kPadding = 10;
constexpr int kChevron = 10;
constexpr int kGap = 5;

}  // namespace

AppMenuPickerCapsuleLabel::AppMenuPickerCapsuleLabel(const QString& title, bool isActive, QWidget* parent)
    : QWidget(parent), title_(title), isActive_(isActive) {
  QFont font = this->font();
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  setFont(font);
}

void AppMenuPickerCapsuleLabel::setTitle(const QString& title) {
  title_ = title;
  updateGeometry();
  update();
}

void AppMenuPickerCapsuleLabel::setActive(bool active) {
  isActive_ = active;
  update();
}

QSize AppMenuPickerCapsuleLabel::sizeHint() const {
  return {fontMetrics().boundingRect(title_).width() + 2 + kGap + kChevron + 2 * kPadding, kHeight};
}

void AppMenuPickerCapsuleLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
  painter.fillPath(capsule, resolvedFor(*this, isActive_ ? AppPalette::accent().withOpacity(0.16)
                                                         : AppPalette::iconTileFill()));
  painter.strokePath(capsule, QPen(resolvedFor(*this, AppPalette::hairline()), 1));

  const QColor foreground = resolvedFor(*this, AppPalette::label());
  painter.setPen(foreground);
  const QRect textArea(kPadding, 0, width() - 2 * kPadding - kGap - kChevron, height());
  painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(title_, Qt::ElideRight, textArea.width()));
  const qreal ratio = devicePixelRatioF();
  QImage chevron = IconLibrary::render("chevron.down", qRound(kChevron * ratio), foreground);
  chevron.setDevicePixelRatio(ratio);
  painter.drawImage(QPoint(width() - kPadding - kChevron, (height() - kChevron) / 2), chevron);
}

}  // namespace tavrin::ui::design
