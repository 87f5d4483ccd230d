#include "ui/design/IconLibrary.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>

namespace tavrin::ui::design {
namespace {

// The drawings are named after what they show; each file is resources/icons/<name>.svg.
constexpr std::array<std::string_view, 35> kNames = {
    // The app's own icons.
    "dashboard", "dictionary", "snippets", "assistant", "developer", "settings", "copy", "delete", "tick",
    "ask", "screenContext", "draft", "dictate",
    // The app's artwork: tray icon and the pill's glyph.
    "MenuBarIcon", "PillIcon",
    // Symbols.
    "arrow.up", "checkmark", "checkmark.circle.fill", "chevron.down", "chevron.up", "doc.on.clipboard",
    "exclamationmark.triangle.fill", "info.circle.fill", "keyboard.badge.exclamationmark", "lock.fill",
    "mic.badge.xmark", "mic.fill", "mic.slash", "pause.circle.fill", "pencil", "text.cursor",
    "text.magnifyingglass", "text.redaction", "waveform.and.mic", "xmark"};

// Black becomes `tint`, white becomes transparent, keeping the drawing's own coverage.
void tintInPlace(QImage& image, const QColor& tint) {
  const QRgb colour = tint.rgba();
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = qUnpremultiply(row[x]);
      const double darkness = 1.0 - qGray(pixel) / 255.0;
      const int alpha = qRound(qAlpha(pixel) * darkness * qAlpha(colour) / 255.0);
      row[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
    }
  }
}

}  // namespace

std::span<const std::string_view> IconLibrary::names() { return kNames; }

std::optional<QString> IconLibrary::resourcePath(std::string_view name) {
  if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) return std::nullopt;
  return QStringLiteral(":/icons/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
         QStringLiteral(".svg");
}

QImage IconLibrary::render(std::string_view name, int pixelSize, const QColor& tint) {
  const auto path = resourcePath(name);
  if (!path || pixelSize < 1) return {};
  QSvgRenderer renderer(*path);
  if (!renderer.isValid()) return {};
  QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixelSize, pixelSize));
  }
  tintInPlace(image, tint);
  return image;
}

}  // namespace tavrin::ui::design
