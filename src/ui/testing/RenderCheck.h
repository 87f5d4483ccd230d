#pragma once
// Renders in ui tests: the blank-picture check the screen capture uses, on a QImage, and
// a PNG copy of each render under the build folder for a look by eye, and a control drawn on
// a card as a page shows it.

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QWidget>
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

// `control` on a window-coloured card with a margin, as a page would show it; the card takes it.
inline QImage renderOnCard(QWidget* control, int margin = 12) {
  QWidget card;
  card.setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(&card);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(control);
  card.adjustSize();
  card.ensurePolished();
  return card.grab().toImage();
}

#ifdef TAVRIN_UI_RENDERS_DIR
// Saves `image` as <build>/ui-renders/<name>.png; true when written.
inline bool saveRender(const QImage& image, const QString& name) {
  const QDir folder(QStringLiteral(TAVRIN_UI_RENDERS_DIR));
  return folder.mkpath(QStringLiteral(".")) && image.save(folder.filePath(name + QStringLiteral(".png")));
}
#endif

}  // namespace tavrin::ui::testing
