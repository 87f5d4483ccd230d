// The pill painter's cards and panels: the callouts above the pill, the duration tab, the
// command notch, the live transcript panel and the error card.
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "ui/design/AppPalette.h"
#include "ui/pill/PillPaintKit.h"
#include "ui/pill/PillPainter.h"

namespace tavrin::ui::pill {

namespace {
constexpr double kPreviewTextWidth = 188;
constexpr double kErrorContentWidth = 316 - 44;
constexpr double kErrorButtonLayer = 10 + 28 + 10;

// The title and the body wrapped as the answer view wraps, so a folder's path in a reason
// breaks inside rather than running past the card's edge.
struct ErrorCardMetrics {
  WrappedText title;
  WrappedText body;
  double titleHeight = 0;
  double bodyHeight = 0;
  double messageHeight = 0;
  double total = 0;
};

ErrorCardMetrics measureErrorCard(const app::PillErrorState& error) {
  ErrorCardMetrics m;
  m.title =
      wrapText(QString::fromStdString(error.title), pillFont(13, QFont::Medium), kErrorContentWidth - 26);
  m.body = wrapText(QString::fromStdString(error.body), pillFont(13), kErrorContentWidth);
  m.titleHeight = std::max(m.title.height, 16.0);
  m.bodyHeight = error.body.empty() ? QFontMetricsF(pillFont(13)).height() : m.body.height;
  m.messageHeight = 22 + m.titleHeight + 8 + m.bodyHeight + 22;
  m.total = 2 + m.messageHeight + 4 + kErrorButtonLayer + 2;
  return m;
}

}  // namespace

double PillPainter::errorCardHeight(const app::PillErrorState& error) {
  return measureErrorCard(error).total;
}

PillPainter::PreviewMeasure PillPainter::measurePreview(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {1, 0};
  const QFont font = pillFont(12);
  const QFontMetricsF metrics(font);
  const double height = std::ceil(wrappedHeight(trimmed, font, kPreviewTextWidth));
  const double lineHeight =
      std::max(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()), 1.0);
  return {std::max(static_cast<int>(std::ceil(height / lineHeight)), 1), height};
}

void PillPainter::paintPreview(QPainter& painter, const QRectF& panel) {
  const QColor fill = design::AppPalette::pillPanel().dark;
  fillRounded(painter, panel, 18, fill);
  strokeRoundedInside(painter, panel, 18, design::AppPalette::pillPanelBorder().dark);
  const QRectF area(panel.center().x() - kPreviewTextWidth / 2, panel.top(), kPreviewTextWidth, 50);
  const auto& inputs = model_.inputs();
  const QString text = QString::fromStdString(inputs.liveTranscriptPreview.value_or(""));
  const bool listening =
      inputs.liveTranscriptPreview && text.trimmed().isEmpty() && inputs.state == app::State::recording;
  const QFont font = pillFont(12);
  const bool quiet = listening || text.trimmed().isEmpty();
  addText(painter, PillPart::preview, area, quiet ? "Listening" : text.trimmed().toStdString());
  if (quiet) {
    painter.save();
    painter.setFont(font);
    painter.setPen(whiteAt(0.3));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, "Listening");
    painter.restore();
    return;
  }
  const auto measure = measurePreview(text);
  const double visible = measure.lines == 1 ? 17 : measure.lines == 2 ? 32 : 42;
  const double inset = measure.lines == 1 ? 17 : measure.lines == 2 ? 9 : 0;
  const QRectF window(area.left(), area.top() + inset, kPreviewTextWidth, visible);
  painter.save();
  painter.setClipRect(window, Qt::IntersectClip);
  painter.setFont(font);
  painter.setPen(design::AppPalette::label().dark);
  const double shift = std::max(measure.height - visible, 0.0);
  painter.drawText(QRectF(window.left(), window.top() - shift, kPreviewTextWidth, measure.height + 40),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
  if (measure.lines >= 3) {  // the oldest line fades out under the panel's top edge
    QLinearGradient fade(window.topLeft(), QPointF(window.left(), window.top() + 18));
    fade.setColorAt(0, fill);
    QColor clear = fill;
    clear.setAlpha(0);
    fade.setColorAt(1, clear);
    painter.fillRect(QRectF(window.left(), window.top(), window.width(), 18), fade);
  }
  painter.restore();
}

void PillPainter::paintNotch(QPainter& painter, const QRectF& container) {
  const QRectF notch(container.center().x() - 112, container.bottom() - 6 - 88, 224, 88);
  fillRounded(painter, notch, 18, design::AppPalette::pillPanel().dark);
  strokeRoundedInside(painter, notch, 18, design::AppPalette::pillPanelBorder().dark);
  const bool detected = isCommandDetectedWhileRecording(model_.inputs());
  const QFont font = pillFont(11, QFont::Medium);
  const QString label = detected ? QStringLiteral("Ask") : QString();
  const double labelW = label.isEmpty() ? 0 : textWidth(label, font) + 8;
  const double left = notch.center().x() - (7 + labelW) / 2;
  const double y = notch.top() + 9 + 7;
  fillRounded(painter, QRectF(left, y - 3.5, 7, 7), 3.5,
              detected ? QColor(140, 251, 89) : QColor(76, 179, 248));
  if (!label.isEmpty()) drawLine(painter, QRectF(left + 15, y - 8, labelW, 16), label, font, Qt::white);
}

QRectF PillPainter::paintCallout(QPainter& painter, CalloutCard card, double bottom, double opacity) {
  const auto& inputs = model_.inputs();
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(0, (1 - opacity) * 10);  // comes in from below
  QRectF rect;
  switch (card) {
    case CalloutCard::holdShortcutHint: {
      const QFont font = pillFont(11, QFont::Medium);
      const QString text = QString::fromStdString(holdShortcutHintText(inputs));
      const double w = textWidth(text, font) + 20;
      const double h = QFontMetricsF(font).height() + 12;
      rect = QRectF(kCanvasSize / 2 - w / 2, bottom - h, w, h);
      drawSoftShadow(painter, rect, h / 2, 0.2, 4, 2);
      fillRounded(painter, rect, h / 2, QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.92f));
      drawLine(painter, rect, text, font, whiteAt(0.9), Qt::AlignCenter);
      addText(painter, PillPart::calloutText, rect, text.toStdString());
      break;
    }
    case CalloutCard::silence: {
      const QFont title = pillFont(13, QFont::DemiBold);
      const QFont detail = pillFont(11);
      const auto line = silenceWarningText(inputs);
      const QString lineText = QString::fromStdString(line.value_or(""));
      const double titleH = QFontMetricsF(title).height();
      const double detailH = line ? QFontMetricsF(detail).height() + 3 : 0;
      const double w =
          std::min(std::max(textWidth("Not hearing anything", title), textWidth(lineText, detail)) + 28,
                   kCanvasSize - 8);
      rect = QRectF(kCanvasSize / 2 - w / 2, bottom - (titleH + detailH + 20), w, titleH + detailH + 20);
      drawSoftShadow(painter, rect, 9, 0.2, 4, 2);
      fillRounded(painter, rect, 9, pillColor(PillColor::orange, 0.88));
      drawLine(painter, QRectF(rect.left() + 14, rect.top() + 10, w - 28, titleH), "Not hearing anything",
               title, Qt::white);
      if (line)
        drawLine(painter, QRectF(rect.left() + 14, rect.top() + 10 + titleH + 3, w - 28, detailH - 3),
                 lineText, detail, whiteAt(0.7));
      addText(painter, PillPart::calloutText, rect, "Not hearing anything", line.value_or(""));
      break;
    }
    case CalloutCard::formattingUnavailable:
      rect = paintNoticeCard(painter, formattingUnavailableCallout(inputs), bottom, opacity);
      break;
    case CalloutCard::permission:
      rect = paintNoticeCard(painter, permissionCallout(inputs), bottom, opacity);
      break;
    case CalloutCard::durationWarning:
    case CalloutCard::none:
      break;
  }
  painter.restore();
  return rect;
}

QRectF PillPainter::paintNoticeCard(QPainter& painter, const NoticeCard& card, double bottom,
                                    double opacity) {
  constexpr double kWidth = 220;
  constexpr double kInner = kWidth - 28;
  const QFont titleFont = pillFont(12, QFont::DemiBold);
  const QFont messageFont = pillFont(10.5);
  const QFont buttonFont = pillFont(11, QFont::Medium);
  const QFont secondaryFont = pillFont(10, QFont::Medium);
  const QString message = QString::fromStdString(card.message);
  const double titleH = QFontMetricsF(titleFont).height();
  const double messageH = wrappedHeight(message, messageFont, kInner);
  const double buttonH = QFontMetricsF(buttonFont).height() + 14;
  const double buttonsH =
      card.primaryButtons.empty() ? 0 : static_cast<double>(card.primaryButtons.size()) * (buttonH + 6) - 6;
  const double secondaryH = QFontMetricsF(secondaryFont).height();
  const double height = 14 + 16 + 8 + titleH + 4 + messageH + 12 + buttonsH + 8 + secondaryH + 14;
  const QRectF rect(kCanvasSize / 2 - kWidth / 2, bottom - height, kWidth, height);
  drawSoftShadow(painter, rect, 11, 0.3, 8, 3);
  fillRounded(painter, rect, 11, QColor::fromRgbF(0.13f, 0.13f, 0.13f, 0.94f));
  strokeRoundedInside(painter, rect, 11, whiteAt(0.1));
  double y = rect.top() + 14;
  const double x = rect.left() + 14;
  drawSymbol(painter, "exclamationmark.triangle.fill", QRectF(x, y, 16, 16), 15,
             pillColor(PillColor::orange));
  y += 16 + 8;
  drawLine(painter, QRectF(x, y, kInner, titleH), QString::fromStdString(card.title), titleFont, Qt::white);
  y += titleH + 4;
  painter.save();
  painter.setFont(messageFont);
  painter.setPen(whiteAt(0.6));
  painter.drawText(QRectF(x, y, kInner, messageH), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, message);
  painter.restore();
  y += messageH + 12;
  const bool live = opacity > 0.5;
  addText(painter, PillPart::calloutText, rect, card.title, card.message);
  int slot = 0;
  for (const auto& button : card.primaryButtons) {
    const QRectF face(x, y, kInner, buttonH);
    fillRounded(painter, face, buttonH / 2, whiteAt(0.9));
    drawLine(painter, face, QString::fromStdString(button.title), buttonFont,
             QColor::fromRgbF(0.13f, 0.13f, 0.13f), Qt::AlignCenter);
    if (live)
      addButton(
          PillPart::calloutButton, face, button.title,
          [a = button.action](PillModel& m) { m.calloutAction(a); }, {}, slot++);
    y += buttonH + 6;
  }
  if (!card.primaryButtons.empty()) y += 2;
  const QRectF secondary(x, y, kInner, secondaryH);
  drawLine(painter, secondary, QString::fromStdString(card.secondaryButton.title), secondaryFont,
           whiteAt(0.4), Qt::AlignCenter);
  if (live)
    addButton(PillPart::calloutSecondaryButton, secondary, card.secondaryButton.title,
              [a = card.secondaryButton.action](PillModel& m) { m.calloutAction(a); });
  return rect;
}

void PillPainter::paintDurationCard(QPainter& painter, const QRectF& container) {
  const QRectF tab(kCanvasSize / 2 - 100, container.top() + 2 + 5 - 32, 200, 32);
  QPainterPath shape;
  shape.moveTo(tab.bottomLeft());
  shape.lineTo(tab.left(), tab.top() + 10);
  shape.quadTo(tab.topLeft(), QPointF(tab.left() + 10, tab.top()));
  shape.lineTo(tab.right() - 10, tab.top());
  shape.quadTo(tab.topRight(), QPointF(tab.right(), tab.top() + 10));
  shape.lineTo(tab.bottomRight());
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.fillPath(shape, design::AppPalette::pillBackground().dark);
  painter.setClipRect(tab.adjusted(0, 0, 0, -1));
  painter.strokePath(shape.translated(0, 0.5), QPen(whiteAt(0.1), 1));
  painter.restore();
  drawn_ += tab.toAlignedRect();
  const auto& inputs = model_.inputs();
  const auto now = model_.now();
  const QRectF row = tab.adjusted(10, 0, -10, 0);
  drawSymbol(painter, "exclamationmark.triangle.fill", QRectF(row.left(), row.top(), 11, row.height()), 10,
             pillColor(PillColor::orange));
  drawLine(painter, QRectF(row.left() + 15, row.top(), row.width() - 60, row.height()), "Approaching limit",
           pillFont(11, QFont::Medium), whiteAt(0.85));
  QFont digits = pillFont(11, QFont::Medium);
  digits.setStyleHint(QFont::Monospace);
  digits.setFamily(QStringLiteral("monospace"));
  const bool urgent = remainingRecordingTimeIsUrgent(inputs, now);
  const std::string remaining = remainingRecordingTimeText(inputs, now);
  drawLine(painter, row, QString::fromStdString(remaining), digits,
           urgent ? pillColor(PillColor::orange) : whiteAt(0.5), Qt::AlignRight | Qt::AlignVCenter);
  addText(painter, PillPart::durationWarning, tab, "Approaching limit", remaining);
}

void PillPainter::paintErrorCard(QPainter& painter, const QRectF& surface) {
  const auto& error = model_.inputs().pillErrorState;
  addHit(PillHitRegion::Kind::card, surface, [](PillModel& m) { m.tapCard(); });
  fillRounded(painter, surface, 16, QColor(56, 56, 56));
  strokeRoundedInside(painter, surface, 16, QColor(68, 68, 68));
  if (!error) return;
  const auto metrics = measureErrorCard(*error);
  const bool reduceMotion = model_.view().reduceMotion;
  const double body = std::clamp(presented(PillField::bodyVisible, 1), 0.0, 1.0);
  const double footer = std::clamp(presented(PillField::footerVisible, 1), 0.0, 1.0);
  const QColor orange = QColor::fromHsvF(1.0f / 12, 0.85f, 1.0f);

  // The message box; a body longer than the capped card is clipped and scrolls.
  const double messageH = std::min(metrics.messageHeight, surface.height() - 2 - 4 - kErrorButtonLayer - 2);
  const QRectF message(surface.left() + 2, surface.top() + 2, 316, messageH);
  painter.save();
  painter.setOpacity(painter.opacity() * body);
  if (!reduceMotion) {
    const double scale = 0.985 + 0.015 * body;
    painter.translate(message.center().x(), message.bottom() + (1 - body) * 8);
    painter.scale(scale, scale);
    painter.translate(-message.center().x(), -message.bottom());
  }
  fillRounded(painter, message, 16, QColor(41, 41, 41));
  strokeRoundedInside(painter, message, 16, whiteAt(0.09));
  painter.setClipRect(message.adjusted(0, 1, 0, -1), Qt::IntersectClip);
  errorBodyScrollLimit_ = std::max(metrics.messageHeight - messageH, 0.0);
  const double scroll = std::clamp(errorBodyScroll_, 0.0, errorBodyScrollLimit_);
  const double x = message.left() + 22;
  double y = message.top() + 22 - scroll;
  drawSymbol(painter, "exclamationmark.triangle.fill", QRectF(x, y, 16, 16), 16, orange);
  drawWrapped(painter, metrics.title, QPointF(x + 26, y + (metrics.titleHeight - metrics.title.height) / 2),
              orange);
  y += metrics.titleHeight + 8;
  drawWrapped(painter, metrics.body, QPointF(x, y), QColor(246, 246, 246, 178));
  painter.restore();

  // The buttons.
  const QRectF buttons(surface.left() + 12,
                       message.bottom() + 4 + 10 + (reduceMotion ? 0 : (1 - footer) * 10), 296, 28);
  painter.save();
  painter.setOpacity(painter.opacity() * footer);
  const QColor lightGrey(218, 218, 218);
  const QString dismiss = QString::fromStdString(error->dismissTitle);
  // A card without the keyboard offers no keys: it is clicked, or goes by itself.
  const QString escape = error->holdsKeyboard ? QStringLiteral("Esc") : QString();
  if (error->primaryAction) {
    const double w = (buttons.width() - 8) / 2;
    const QRectF dismissRect(buttons.left(), buttons.top(), w, 28);
    const QRectF primaryRect(buttons.left() + w + 8, buttons.top(), w, 28);
    drawFooterLabel(painter, dismissRect, dismiss, lightGrey, escape, greyAt(218, 0.7), QColor(79, 79, 79));
    fillRounded(painter, primaryRect, 14, QColor(246, 246, 246));
    drawFooterLabel(painter, primaryRect, QString::fromUtf8(app::buttonLabel(*error->primaryAction)),
                    Qt::black, error->holdsKeyboard ? QStringLiteral("Enter") : QString(),
                    QColor::fromRgbF(0, 0, 0, 0.6f), QColor(214, 214, 214));
    if (footer > 0.5) {
      addButton(PillPart::errorDismiss, dismissRect, error->dismissTitle,
                [](PillModel& m) { m.dismissError(); });
      addButton(PillPart::errorPrimary, primaryRect, std::string(app::buttonLabel(*error->primaryAction)),
                [](PillModel& m) { m.performErrorAction(); });
    }
  } else {
    const QRectF dismissRect(buttons.center().x() - 70, buttons.top(), 140, 28);
    drawFooterLabel(painter, dismissRect, dismiss, lightGrey, escape, greyAt(218, 0.7), QColor(79, 79, 79));
    if (footer > 0.5)
      addButton(PillPart::errorDismiss, dismissRect, error->dismissTitle,
                [](PillModel& m) { m.dismissError(); });
  }
  painter.restore();
}

}  // namespace tavrin::ui::pill
