#include "ui/pill/PillPaintKit.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/design/AppPalette.h"
#include "ui/design/IconLibrary.h"

namespace tavrin::ui::pill {

QFont pillFont(double pixelSize, QFont::Weight weight) {
  QFont font;
  font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
  font.setWeight(weight);
  return font;
}

QColor whiteAt(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

QColor greyAt(int level, double opacity) {
  QColor color(level, level, level);
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor pillColor(PillColor color, double opacity) {
  QColor value;
  switch (color) {
    case PillColor::white:
      value = Qt::white;
      break;
    case PillColor::orange:
      value = QColor(255, 149, 0);
      break;
    case PillColor::red:
      value = QColor(255, 59, 48);
      break;
    case PillColor::green:
      value = QColor(52, 199, 89);
      break;
    case PillColor::accent:
      value = design::AppPalette::accent().dark;
      break;
    case PillColor::systemBlue:
      value = QColor(10, 132, 255);
      break;
  }
  value.setAlphaF(static_cast<float>(value.alphaF() * opacity));
  return value;
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, double pixelSize,
                const QColor& tint) {
  const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int pixels = std::max(1, static_cast<int>(std::lround(pixelSize * scale)));
  QImage image = design::IconLibrary::render(name, pixels, tint);
  if (image.isNull()) return;
  image.setDevicePixelRatio(scale);
  const QRectF target(box.center().x() - pixelSize / 2, box.center().y() - pixelSize / 2, pixelSize,
                      pixelSize);
  painter.drawImage(target, image);
}

void drawSpinner(QPainter& painter, const QPointF& centre, double diameter, const QColor& tint,
                 double seconds) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(centre);
  painter.rotate(std::fmod(seconds, 1.0) * 360);
  constexpr int kSpokes = 8;
  for (int i = 0; i < kSpokes; ++i) {
    QColor spoke = tint;
    spoke.setAlphaF(static_cast<float>(tint.alphaF() * (0.25 + 0.75 * i / (kSpokes - 1.0))));
    QPen pen(spoke, diameter * 0.12, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const double angle = 2 * std::numbers::pi * i / kSpokes;
    const QPointF direction(std::cos(angle), std::sin(angle));
    painter.drawLine(direction * diameter * 0.25, direction * diameter * 0.45);
  }
  painter.restore();
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
  painter.restore();
}

void strokeRoundedInside(QPainter& painter, const QRectF& rect, double radius, const QColor& stroke) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(stroke, 1));
  painter.setBrush(Qt::NoBrush);
  const QRectF inside = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.drawRoundedRect(inside, std::max(radius - 0.5, 0.0), std::max(radius - 0.5, 0.0));
  painter.restore();
}

void drawSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, double opacity, double radius,
                    double dy) {
  constexpr int kSteps = 4;
  for (int i = kSteps; i >= 1; --i) {
    const double spread = radius * i / kSteps;
    fillRounded(painter, rect.translated(0, dy).adjusted(-spread, -spread, spread, spread),
                cornerRadius + spread, QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity / kSteps)));
  }
}

void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& color, int flags, double minimumScale) {
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  QRectF drawn = box;
  if (const double scale = shrinkScale(text, font, box.width(), minimumScale); scale < 1) {
    // Shrunk about the point the alignment keeps in place.
    const double anchorX = (flags & Qt::AlignRight)     ? box.right()
                           : (flags & Qt::AlignHCenter) ? box.center().x()
                                                        : box.left();
    const QPointF anchor(anchorX, box.center().y());
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    drawn = QRectF(anchor + (box.topLeft() - anchor) / scale, box.size() / scale);
  }
  const QString elided = QFontMetricsF(font).elidedText(text, Qt::ElideRight, drawn.width());
  painter.drawText(drawn, flags | Qt::TextSingleLine, elided);
  painter.restore();
}

double shrinkScale(const QString& text, const QFont& font, double width, double minimumScale) {
  const double natural = textWidth(text, font);
  if (natural <= width || natural <= 0) return 1;
  return std::max(width / natural, minimumScale);
}

double textWidth(const QString& text, const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(text);
}

double wrappedHeight(const QString& text, const QFont& font, double width) {
  if (text.isEmpty()) return QFontMetricsF(font).height();
  return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
}

WrappedText wrapText(const QString& text, const QFont& font, double width) {
  WrappedText wrapped;
  // Line by line: a run ending in a line separator would lay out an empty line after it.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    int start = 0;
    do {
      auto run = ask::layOutWrappedRun(line, {}, font, width, start);
      wrapped.height += run.height;
      start = run.end;
      wrapped.runs.push_back(std::move(run));
    } while (start < line.size());
  }
  return wrapped;
}

void drawWrapped(QPainter& painter, const WrappedText& text, const QPointF& topLeft, const QColor& color) {
  painter.save();
  painter.setPen(color);
  QPointF at = topLeft;
  for (const auto& run : text.runs) {
    run.layout->draw(&painter, at);
    at.ry() += run.height;
  }
  painter.restore();
}

double drawKeyChip(QPainter& painter, const QPointF& leftCentre, const QString& key, const QColor& text,
                   const QColor& fill) {
  const QFont font = pillFont(10, QFont::Medium);
  const double w = textWidth(key, font) + 10;
  const QRectF chip(leftCentre.x(), leftCentre.y() - 8, w, 16);
  fillRounded(painter, chip, 4, fill);
  drawLine(painter, chip, key, font, text, Qt::AlignCenter);
  return w;
}

void drawFooterLabel(QPainter& painter, const QRectF& button, const QString& title, const QColor& titleColor,
                     const QString& key, const QColor& keyText, const QColor& keyFill) {
  const QFont font = pillFont(13, QFont::Medium);
  if (key.isEmpty()) {
    drawLine(painter, button, title, font, titleColor, Qt::AlignCenter);
    return;
  }
  const double titleW = textWidth(title, font);
  const double chipW = textWidth(key, pillFont(10, QFont::Medium)) + 10;
  const double total = std::min(titleW + 4 + chipW, button.width() - 12);
  const double left = button.center().x() - total / 2;
  drawLine(painter, QRectF(left, button.top(), total - chipW - 4, button.height()), title, font, titleColor);
  drawKeyChip(painter, QPointF(left + total - chipW, button.center().y()), key, keyText, keyFill);
}
}  // namespace tavrin::ui::pill
