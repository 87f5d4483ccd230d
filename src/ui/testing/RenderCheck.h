#pragma once
// Renders in ui tests: the blank-picture check the screen capture uses, on a QImage, and
// a PNG copy of each render under the build folder for a look by eye.

#include <QDir>
#include <QImage>
#include <cstring>

#include "insertion/ActiveWindowScreenshotCapture.h"

namespace tavrin::ui::testing {

inline insertion::ScreenImage screenImage(const QImage& image) {
  const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  insertion::ScreenImage result;
  result.width = converted.width();
  result.height = converted.height();
  result.pixels.resize(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height));
  for (int y = 0; y < result.height; ++y)
    std::memcpy(result.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(result.width),
                converted.constScanLine(y), static_cast<std::size_t>(result.width) * sizeof(std::uint32_t));
  return result;
}

inline bool looksBlank(const QImage& image) {
  return insertion::ActiveWindowScreenshotCapture::looksBlank(screenImage(image));
}

#ifdef TAVRIN_UI_RENDERS_DIR
// Saves `image` as <build>/ui-renders/<name>.png; true when written.
inline bool saveRender(const QImage& image, const QString& name) {
  const QDir folder(QStringLiteral(TAVRIN_UI_RENDERS_DIR));
  return folder.mkpath(QStringLiteral(".")) && image.save(folder.filePath(name + QStringLiteral(".png")));
}
#endif

}  // namespace tavrin::ui::testing
