#pragma once
// Draws the pill's 494 x 494 canvas from the model's drawn state and presented values:
// the callout card, the command notch, the live preview, the surface with its content, and
// the error card. Each paint also records where clicks act (hit regions) and the parts it
// drew, which the panel makes its input region. Main thread (Qt painting).

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QRegion>
#include <functional>
#include <vector>

#include "ui/pill/PillModel.h"

namespace tavrin::ui::pill {

// Where a click acts, and what it does.
struct PillHitRegion {
  enum class Kind { button, card, statusRow, container };
  Kind kind;
  QRectF rect;
  std::function<void(PillModel&)> action;
};

class PillPainter {
 public:
  explicit PillPainter(const PillModel& model) : model_(model) {}

  void paint(QPainter& painter);
  const std::vector<PillHitRegion>& hitRegions() const { return hits_; }
  // The drawn container, callout and notch, in canvas coordinates.
  QRegion drawnRegion() const { return drawn_; }
  QRectF containerRect() const { return container_; }
  // How far a capped error card's text is scrolled, in points.
  void setErrorBodyScroll(double points) { errorBodyScroll_ = points; }

  // The error card's laid-out height for `error` (the pill's height while it shows).
  static double errorCardHeight(const app::PillErrorState& error);
  // The live preview's line count and text height for `text` (trimmed).
  struct PreviewMeasure {
    int lines = 1;
    double height = 0;
  };
  static PreviewMeasure measurePreview(const QString& text);

 private:
  double presented(PillField field, double fallback) const;
  double presented(PillChannel channel, double fallback) const;
  void paintSurface(QPainter& painter, const QRectF& surface);
  void paintContent(QPainter& painter, const QRectF& surface);
  void paintStatusRow(QPainter& painter, const QRectF& surface, const StatusRow& row);
  void paintCaptureRow(QPainter& painter, const QRectF& surface);
  void paintGlyph(QPainter& painter, const QRectF& box);
  void paintBars(QPainter& painter, const QRectF& box, bool compact);
  void paintStopButton(QPainter& painter, const QRectF& box, double opacity);
  void paintCancelButton(QPainter& painter, const QRectF& box, double opacity);
  void paintIconLayer(QPainter& painter, const QRectF& surface);
  void paintPreview(QPainter& painter, const QRectF& panel);
  void paintNotch(QPainter& painter, const QRectF& container);
  // The callout above `top` (the pill stack's top edge); returns the card's rectangle.
  QRectF paintCallout(QPainter& painter, CalloutCard card, double top, double opacity);
  QRectF paintNoticeCard(QPainter& painter, const NoticeCard& card, double bottom, double opacity);
  void paintDurationCard(QPainter& painter, const QRectF& container);
  void paintErrorCard(QPainter& painter, const QRectF& surface);
  void addHit(PillHitRegion::Kind kind, const QRectF& rect, std::function<void(PillModel&)> action);

  const PillModel& model_;
  std::vector<PillHitRegion> hits_;
  QRegion drawn_;
  QRectF container_;
  double errorBodyScroll_ = 0;
};

}  // namespace tavrin::ui::pill
