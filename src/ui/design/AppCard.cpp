#include "ui/design/AppCard.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {
namespace {

QPainterPath appCardPath(const QRectF& r, double top, double bottom) {
  QPainterPath path;
  path.moveTo(r.left() + top, r.top());
  path.lineTo(r.right() - top, r.top());
  path.quadTo(r.right(), r.top(), r.right(), r.top() + top);
  path.lineTo(r.right(), r.bottom() - bottom);
  path.quadTo(r.right(), r.bottom(), r.right() - bottom, r.bottom());
  path.lineTo(r.left() + bottom, r.bottom());
  path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bottom);
  path.lineTo(r.left(), r.top() + top);
  path.quadTo(r.left(), r.top(), r.left() + top, r.top());
  path.closeSubpath();
  return path;
}

}  // namespace

AppCard::AppCard(const AppColor& fill, double radius, std::optional<AppColor> outline, QWidget* parent)
    : QWidget(parent), fill_(fill), outline_(std::move(outline)), top_(radius), bottom_(radius) {}

void AppCard::setCornerRadii(double top, double bottom) {
  top_ = top;
  bottom_ = bottom;
  update();
}

void AppCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  const QPainterPath path = appCardPath(area, top_, bottom_);
  painter.fillPath(path, resolvedFor(*this, fill_));
  if (outline_) {
    painter.setPen(QPen(resolvedFor(*this, *outline_), 0.5));
    painter.drawPath(path);
  }
}

}  // namespace tavrin::ui::design
