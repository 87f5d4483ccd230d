#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

QColor mixed(const QColor& top, const QColor& under, double amount) {
  const auto mix = [amount](double a, double b) { return static_cast<float>(a * amount + b * (1 - amount)); };
  return QColor::fromRgbF(mix(top.redF(), under.redF()), mix(top.greenF(), under.greenF()),
                          mix(top.blueF(), under.blueF()), under.alphaF());
}

AppColor AppColor::withOpacity(double opacity) const {
  return {design::withOpacity(light, opacity), design::withOpacity(dark, opacity)};
}

}  // namespace tavrin::ui::design
