#pragma once
// Every symbol and artwork name the views use, each mapped to a line drawing of our own
// (SVG, compiled into the library as Qt resources), drawn tinted at any size.
// Rendering: main thread (Qt's SVG renderer); the table itself: any thread.

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin::ui::design {

class IconLibrary {
 public:
  // Every name in the table, app icons first, then the artwork, then the symbols.
  static std::span<const std::string_view> names();

  // The resource path of `name`'s drawing, or none for a name not in the table.
  static std::optional<QString> resourcePath(std::string_view name);

  // `name` drawn in `tint` on transparency, `pixelSize` square; the drawing's white parts
  // become holes. A null image for a name not in the table.
  static QImage render(std::string_view name, int pixelSize, const QColor& tint);
};

}  // namespace tavrin::ui::design
