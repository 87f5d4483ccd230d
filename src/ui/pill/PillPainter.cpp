#include "ui/pill/PillPainter.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/design/AppPalette.h"
#include "ui/pill/PillCapture.h"
#include "ui/pill/PillLayout.h"
#include "ui/pill/PillPaintKit.h"

namespace tavrin::ui::pill {

namespace {
using DS = DisplayState;

constexpr double kRowInset = 18;
constexpr double kRowSpacing = 8;
// The transcribing row's progress text, settled: between the 20-point glyph and the spinner
// (a 6-point gap and 20 points) of the 224-point row padded 18 on each side.
constexpr double kStatusMessageWidth = 224 - 2 * kRowInset - 20 - kRowSpacing - 6 - 20;
constexpr double kStatusMessageMinimumScale = 0.75;
// Above and below a message wrapped onto several lines.
constexpr double kStatusRowPadding = 12;

QColor tintColor(SurfaceTint tint) {
  switch (tint) {
    case SurfaceTint::warning:
      return QColor::fromHsvF(0.08f, 0.2f, 0.18f, 0.92f);
    case SurfaceTint::error:
      return QColor::fromHsvF(0.0f, 0.25f, 0.18f, 0.92f);
    case SurfaceTint::clear:
      return Qt::transparent;
    case SurfaceTint::background:
      break;
  }
  return design::AppPalette::pillBackground().dark;
}

double pieceWidth(CapturePiece piece) {
  using P = CapturePiece;
  switch (piece) {
    case P::glyph:
    case P::glyphOrCancel:
    case P::spinner:
    case P::lockOrStop:
    case P::lockWhenSet:
    case P::lock:
      return 20;
    case P::regularBars:
      return 7 * kLevelBarWidth + 6 * kLevelBarSpacing;
    case P::mutedMic:
      return 14;
    case P::spacer:
      return 0;
    default:
      return 27;  // the trailing-aligned pieces of command rows
  }
}
}  // namespace

double PillPainter::presented(PillField field, double fallback) const {
  return model_.animator().value(channelOf(field), fallback);
}

double PillPainter::presented(PillChannel channel, double fallback) const {
  return model_.animator().value(channelOf(channel), fallback);
}

void PillPainter::addHit(PillHitRegion::Kind kind, const QRectF& rect,
                         std::function<void(PillModel&)> action) {
  hits_.push_back({kind, rect, std::move(action)});
}

void PillPainter::addButton(PillPart part, const QRectF& rect, std::string name,
                            std::function<void(PillModel&)> action, std::string help, int slot,
                            PillHitRegion::Kind kind) {
  addHit(kind, rect, action);
  if (help == name) help.clear();
  PillElement element =
      makePillElement(part, PillElementRole::button, std::move(name), std::move(help), rect);
  element.slot = slot;
  element.press = std::move(action);
  elements_.push_back(std::move(element));
}

void PillPainter::addText(const QPainter& painter, PillPart part, const QRectF& rect, std::string name,
                          std::string description) {
  if (painter.opacity() <= 0.5) return;
  elements_.push_back(
      makePillElement(part, PillElementRole::text, std::move(name), std::move(description), rect));
}

std::optional<PillPainter::OutlineKey> PillPainter::outlineKey() const {
  const auto& view = model_.view();
  const auto& inputs = model_.inputs();
  const DS rendered = view.renderedState;
  if (rendered != DS::assistantTurnAnswer || calloutCard(view, inputs) != CalloutCard::none)
    return std::nullopt;
  return OutlineKey{
      presented(PillChannel::pillWidth, pillWidth(rendered)),
      presented(PillChannel::pillHeight,
                pillHeight(rendered, inputs, view.pillErrorMeasuredHeight, view.statusRowMeasuredHeight)),
      presented(PillChannel::surfaceHeight,
                surfaceHeight(rendered, view.pillErrorMeasuredHeight, view.statusRowMeasuredHeight)),
      presented(PillChannel::previewShown, 0),
      presented(PillChannel::pillOpacity, 1),
      presented(PillField::commandNotchVisible, 0)};
}

void PillPainter::paint(QPainter& painter) {
  hits_.clear();
  elements_.clear();
  answerViewShown_ = false;
  drawn_ = QRegion();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const auto& view = model_.view();
  const auto& inputs = model_.inputs();
  const DS rendered = view.renderedState;
  const double width = presented(PillChannel::pillWidth, pillWidth(rendered));
  const double height =
      presented(PillChannel::pillHeight,
                pillHeight(rendered, inputs, view.pillErrorMeasuredHeight, view.statusRowMeasuredHeight));
  const double surfaceH =
      presented(PillChannel::surfaceHeight,
                surfaceHeight(rendered, view.pillErrorMeasuredHeight, view.statusRowMeasuredHeight));
  const double preview = presented(PillChannel::previewShown, 0);
  const double pillOpacity = presented(PillChannel::pillOpacity, 1);
  const double calloutOpacity = presented(PillChannel::calloutOpacity, 0);
  container_ = QRectF((kCanvasSize - width - kContainerMargin) / 2, kCanvasSize - height - kContainerMargin,
                      width + kContainerMargin, height + kContainerMargin);
  const QRectF body = container_.adjusted(6, 6, -6, -6);
  const double notch = presented(PillField::commandNotchVisible, 0);
  const QRectF notchRect(container_.center().x() - 112, container_.bottom() - 6 - 88, 224, 88);
  double stackTop = container_.top();
  if (notch > 0.01) stackTop = std::min(stackTop, notchRect.top());
  const CalloutCard card = calloutCard(view, inputs);
  const bool pillHidden = isPillHidden(view, inputs);

  if (pillOpacity > 0.01) {
    painter.save();
    painter.setOpacity(pillOpacity);
    if (card == CalloutCard::durationWarning && calloutOpacity > 0.01) {
      painter.setOpacity(pillOpacity * calloutOpacity);
      paintDurationCard(painter, container_);
      painter.setOpacity(pillOpacity);
    }
    if (notch > 0.01) {
      painter.setOpacity(pillOpacity * notch);
      paintNotch(painter, container_);
      drawn_ += notchRect.toAlignedRect();
      painter.setOpacity(pillOpacity);
    }
    drawn_ += container_.toAlignedRect();
    addHit(PillHitRegion::Kind::container, container_, {});
    if (preview > 0.01) {
      painter.setOpacity(pillOpacity * preview);
      paintPreview(painter, QRectF(body.center().x() - 112, body.top() + (1 - preview) * 8, 224, 104));
      painter.setOpacity(pillOpacity);
    }
    const double surfaceTop =
        isExpandedState(rendered) ? body.bottom() - surfaceH : body.top() + 50 * preview;
    paintSurface(painter, QRectF(body.left(), surfaceTop, width, surfaceH));
    painter.restore();
  }
  if (card != CalloutCard::none && card != CalloutCard::durationWarning && calloutOpacity > 0.01) {
    const double top = pillHidden ? kCanvasSize : stackTop + 2;
    const QRectF cardRect = paintCallout(painter, card, top, calloutOpacity);
    drawn_ += cardRect.toAlignedRect();
  }
  std::stable_sort(elements_.begin(), elements_.end(),
                   [](const PillElement& a, const PillElement& b) { return a.key() < b.key(); });
}

void PillPainter::paintSurface(QPainter& painter, const QRectF& surface) {
  const auto& view = model_.view();
  const DS rendered = view.renderedState;
  const bool expanded = isExpandedState(rendered);
  const double radius = cornerRadius(rendered);
  painter.save();
  painter.setOpacity(painter.opacity() * surfaceOpacity(view, model_.inputs()));
  if (!expanded) {
    drawSoftShadow(painter, surface, radius, 0.25, 5, 2);
    fillRounded(painter, surface, radius, tintColor(surfaceTint(rendered)));
    strokeRoundedInside(painter, surface, radius, design::AppPalette::pillBorder().dark);
    QPainterPath clip;
    clip.addRoundedRect(surface, radius, radius);
    painter.setClipPath(clip);
  }
  paintContent(painter, surface);
  if (isIconSharingState(rendered)) paintIconLayer(painter, surface);
  painter.restore();
}

void PillPainter::paintContent(QPainter& painter, const QRectF& surface) {
  const auto& view = model_.view();
  const auto content = stateContent(view.renderedState, model_.inputs());
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(presented(PillField::contentOpacity, 1), 0.0, 1.0));
  const double scale = presented(PillField::contentScale, 1);
  painter.translate(surface.center());
  painter.scale(scale, scale);
  painter.translate(-surface.center() + QPointF(0, presented(PillField::contentYOffset, 0)));
  const double seconds = model_.barsTime();
  using Kind = StateContent::Kind;
  switch (content.kind) {
    case Kind::restingGlyph:
      drawSymbol(painter, "PillIcon", surface.translated(1, 0), 16, whiteAt(0.85));
      break;
    case Kind::loneWarning:
      drawSymbol(painter, "exclamationmark.triangle.fill", surface, 18, pillColor(PillColor::orange, 0.95));
      break;
    case Kind::spinner:
      drawSpinner(painter, surface.center(), 16, whiteAt(0.9), seconds);
      break;
    case Kind::notice:
      drawLine(painter, surface, QString::fromStdString(content.text), pillFont(11, QFont::Medium),
               whiteAt(0.8), Qt::AlignCenter);
      break;
    case Kind::statusRow:
      paintStatusRow(painter, surface, content.row);
      break;
    case Kind::capture:
      paintCaptureRow(painter, surface);
      break;
    case Kind::errorCard:
      paintErrorCard(painter, surface);
      break;
    case Kind::answerCard:
      paintAnswerCard(painter, surface);
      break;
  }
  painter.restore();
}

void PillPainter::paintStatusRow(QPainter& painter, const QRectF& surface, const StatusRow& row) {
  double x = surface.left() + kRowInset;
  const double right = surface.right() - kRowInset;
  const double centreY = surface.center().y();
  if (row.leadingSpinner) {
    drawSpinner(painter, QPointF(x + 8, centreY), 16, whiteAt(0.9), model_.barsTime());
    x += 16 + 6;
  } else if (!row.icon.empty()) {
    const double size = row.iconPointSize + 2;
    drawSymbol(painter, row.icon, QRectF(x, centreY - size / 2, size, size), size,
               pillColor(row.iconColor, row.iconOpacity));
    x += size + 6;
  }
  double textRight = right;
  const QFont font = pillFont(11, QFont::Medium);
  if (row.trailingText) {
    const QString trailing = QString::fromStdString(*row.trailingText);
    const double trailingWidth = textWidth(trailing, font);
    drawLine(painter, QRectF(right - trailingWidth, surface.top(), trailingWidth, surface.height()), trailing,
             font, pillColor(row.trailingColor));
    textRight = right - trailingWidth - kRowSpacing;
  }
  drawLine(painter, QRectF(x, surface.top(), std::max(textRight - x, 0.0), surface.height()),
           QString::fromStdString(row.text), font, whiteAt(0.9));
  if (row.tap != RowTap::none)
    addButton(
        PillPart::statusRow, surface, row.text, [](PillModel& m) { m.tapStatusRow(); },
        row.trailingText.value_or(""), 0, PillHitRegion::Kind::statusRow);
}

void PillPainter::paintCaptureRow(QPainter& painter, const QRectF& surface) {
  const auto& view = model_.view();
  const auto& inputs = model_.inputs();
  const CaptureRow row = captureRow(view, inputs);
  const double hover = std::clamp(presented(PillChannel::hoverControls, 0), 0.0, 1.0);
  const double lock = std::clamp(presented(PillField::showLockIcon, 0), 0.0, 1.0);
  const double seconds = model_.barsTime();
  const double spinnerTint = inputs.state == app::State::transcribing ? 0.8 : 0.82;
  const double centreY = surface.center().y();
  const QRectF inner = surface.adjusted(kRowInset, 0, -kRowInset, 0);
  statusRowScrollLimit_ = 0;
  if (row.statusMessage) {
    const double textLeft = inner.left() + 20 + kRowSpacing;
    const QString message = QString::fromStdString(*row.statusMessage);
    const QFont font = pillFont(11, QFont::Medium);
    if (statusRowHeight(message)) {
      // Too long for one line even shrunk (a failure's reason): wrapped at its own size, a
      // folder's path broken inside; taller than the tallest row, it scrolls between the
      // row's paddings.
      if (!statusRowText_ || statusRowText_->first != message)
        statusRowText_.emplace(message, wrapText(message, font, kStatusMessageWidth));
      const WrappedText& wrapped = statusRowText_->second;
      const QRectF visible(textLeft, surface.top() + kStatusRowPadding / 2, kStatusMessageWidth + 2,
                           std::max(surface.height() - kStatusRowPadding, 0.0));
      statusRowScrollLimit_ = std::max(wrapped.height - (surface.height() - 2 * kStatusRowPadding), 0.0);
      const double top =
          statusRowScrollLimit_ > 0
              ? surface.top() + kStatusRowPadding - std::clamp(statusRowScroll_, 0.0, statusRowScrollLimit_)
              : centreY - wrapped.height / 2;
      painter.save();
      painter.setClipRect(visible, Qt::IntersectClip);
      drawWrapped(painter, wrapped, QPointF(textLeft, top), whiteAt(0.9));
      painter.restore();
    } else {
      drawLine(painter, QRectF(textLeft, surface.top(), kStatusMessageWidth, surface.height()), message, font,
               whiteAt(0.9), Qt::AlignVCenter | Qt::AlignLeft, kStatusMessageMinimumScale);
    }
    drawSpinner(painter, QPointF(inner.right() - 10, centreY), 16, whiteAt(0.8), seconds);
    return;
  }
  double fixed = 0;
  int spacers = 0;
  for (auto piece : row.pieces) {
    fixed += pieceWidth(piece);
    spacers += piece == CapturePiece::spacer;
  }
  fixed += kRowSpacing * static_cast<double>(row.pieces.size() - 1);
  const double flex = spacers ? std::max(inner.width() - fixed, 0.0) / spacers : 0;
  double x = inner.left();
  for (auto piece : row.pieces) {
    const double w = piece == CapturePiece::spacer ? flex : pieceWidth(piece);
    const QRectF box(x, centreY - 10, w, 20);
    const QRectF trailing20(box.right() - 20, box.top(), 20, 20);
    using P = CapturePiece;
    switch (piece) {
      case P::glyph:
      case P::spacer:
        break;
      case P::glyphOrCancel:
        paintCancelButton(painter, box, hover);
        break;
      case P::regularBars:
        paintBars(painter, box, false);
        break;
      case P::compactBars:
        paintBars(painter, box, true);
        break;
      case P::spinner:
        drawSpinner(painter, box.center(), 16, whiteAt(spinnerTint), seconds);
        break;
      case P::spinnerTrailing:
        drawSpinner(painter, trailing20.center(), 16, whiteAt(spinnerTint), seconds);
        break;
      case P::mutedMic:
      case P::mutedMicTrailing:
        drawSymbol(painter, "mic.slash", piece == P::mutedMic ? box : trailing20, 13,
                   pillColor(PillColor::orange, 0.9));
        break;
      case P::barsOrStop:
      case P::spinnerOrStop:
      case P::mutedMicOrStop: {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - hover));
        if (piece == P::barsOrStop) paintBars(painter, box, true);
        if (piece == P::spinnerOrStop)
          drawSpinner(painter, trailing20.center(), 16, whiteAt(spinnerTint), seconds);
        if (piece == P::mutedMicOrStop)
          drawSymbol(painter, "mic.slash", trailing20, 13, pillColor(PillColor::orange, 0.9));
        painter.restore();
        paintStopButton(painter, trailing20, hover);
        break;
      }
      case P::lockOrStop:
        drawSymbol(painter, "lock.fill", box, 14, whiteAt(0.75 * lock * (1 - hover)));
        paintStopButton(painter, box, hover);
        break;
      case P::lockWhenSet:
        drawSymbol(painter, "lock.fill", box, 14, whiteAt(0.75 * lock));
        break;
      case P::lock:
        drawSymbol(painter, "lock.fill", box, 14, whiteAt(0.75));
        break;
    }
    x += w + kRowSpacing;
  }
  if (row.askBadge) {
    const QFont font = pillFont(12, QFont::Medium);
    const double badgeWidth = textWidth("Ask", font) + 16;
    const QRectF badge(surface.center().x() - badgeWidth / 2, centreY - 10, badgeWidth, 20);
    fillRounded(painter, badge, 8, QColor(48, 48, 48));
    drawLine(painter, badge, "Ask", font, design::AppPalette::label().dark, Qt::AlignCenter);
  }
}

void PillPainter::paintIconLayer(QPainter& painter, const QRectF& surface) {
  const double hover = std::clamp(presented(PillChannel::hoverControls, 0), 0.0, 1.0);
  painter.save();
  painter.setOpacity(painter.opacity() * std::clamp(presented(PillField::iconOpacity, 1), 0.0, 1.0) *
                     (1 - hover));
  paintGlyph(painter, QRectF(surface.left() + kRowInset, surface.center().y() - 10, 20, 20));
  painter.restore();
}

void PillPainter::paintGlyph(QPainter& painter, const QRectF& box) {
  const auto& view = model_.view();
  const auto& inputs = model_.inputs();
  switch (destinationGlyph(view, inputs)) {
    case DestinationGlyph::appIcon: {
      const auto icon = captureAppIcon(view, inputs);
      const QImage image(reinterpret_cast<const uchar*>(icon->pixels.data()), icon->width, icon->height,
                         icon->width * 4, QImage::Format_ARGB32_Premultiplied);
      painter.save();
      QPainterPath clip;
      clip.addRoundedRect(box, 4.5, 4.5);
      painter.setClipPath(clip, Qt::IntersectClip);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(box.adjusted(-2.5, -2.5, 2.5, 2.5), image);  // filled at 25, cropped to 20
      painter.restore();
      strokeRoundedInside(painter, box, 4.5, whiteAt(0.12));
      return;
    }
    case DestinationGlyph::microphone:
      drawSymbol(painter, "mic.fill", box, 14, whiteAt(0.9));
      return;
    case DestinationGlyph::pillIcon:
      drawSymbol(painter, "PillIcon", box, 20, whiteAt(0.85));
      return;
  }
}

void PillPainter::paintBars(QPainter& painter, const QRectF& box, bool compact) {
  const auto frame = levelBars(compact ? LevelBarsStyle::compact : LevelBarsStyle::regular,
                               model_.presentedLevel(), model_.barsTime());
  const double total = static_cast<double>(frame.count) * kLevelBarWidth +
                       static_cast<double>(frame.count - 1) * kLevelBarSpacing;
  double x = compact ? box.right() - total : box.center().x() - total / 2;
  for (std::size_t i = 0; i < frame.count; ++i) {
    const double h = frame.heights[i];
    fillRounded(painter, QRectF(x, box.center().y() - h / 2, kLevelBarWidth, h), 1.5,
                whiteAt(frame.opacities[i]));
    x += kLevelBarWidth + kLevelBarSpacing;
  }
}

void PillPainter::paintStopButton(QPainter& painter, const QRectF& box, double opacity) {
  if (opacity <= 0.01) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  fillRounded(painter, box, 10, QColor(38, 76, 54));
  fillRounded(painter, QRectF(box.center().x() - 4, box.center().y() - 4, 8, 8), 1, QColor(0, 215, 119));
  painter.restore();
  if (opacity > 0.5)
    addButton(PillPart::captureStop, box, "Stop recording", [](PillModel& m) { m.tapStop(); });
}

void PillPainter::paintCancelButton(QPainter& painter, const QRectF& box, double opacity) {
  if (opacity <= 0.01) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  fillRounded(painter, box, 10, QColor(65, 65, 66));
  drawSymbol(painter, "xmark", box, 8, whiteAt(0.9));
  painter.restore();
  if (opacity > 0.5)
    addButton(PillPart::captureCancel, box, "Cancel recording", [](PillModel& m) { m.tapCancel(); });
}

double PillPainter::statusMessageScale(const QString& message) {
  return shrinkScale(message, pillFont(11, QFont::Medium), kStatusMessageWidth, kStatusMessageMinimumScale);
}

std::optional<double> PillPainter::statusRowHeight(const QString& message) {
  const QFont font = pillFont(11, QFont::Medium);
  if (textWidth(message, font) * kStatusMessageMinimumScale <= kStatusMessageWidth) return std::nullopt;
  return std::max(wrapText(message, font, kStatusMessageWidth).height + 2 * kStatusRowPadding,
                  kCaptureRowHeight);
}

}  // namespace tavrin::ui::pill
