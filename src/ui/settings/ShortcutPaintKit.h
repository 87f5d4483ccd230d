#pragma once
// Drawing pieces the shortcut row and the key caps share: the system font at a pixel size and
// weight, and a rounded rectangle as a path. Main thread only.

#include <QFont>
#include <QPainterPath>

namespace tavrin::ui::settings {

inline QFont shortcutFont(QFont font, int pixelSize, QFont::Weight weight) {
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

inline QPainterPath shortcutRoundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace tavrin::ui::settings
