#pragma once
// The contrast of two colours as accessibility guidelines measure it, from 1 (the same) to
// 21 (black on white); 4.5 is the least for body text. Plain functions; any thread.

#include <QColor>
#include <algorithm>
#include <cmath>

namespace tavrin::ui::testing {

inline double relativeLuminance(const QColor& color) {
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double lighter = std::max(relativeLuminance(a), relativeLuminance(b));
  const double darker = std::min(relativeLuminance(a), relativeLuminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace tavrin::ui::testing
