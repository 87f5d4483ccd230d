#include "ui/settings/KeyCapView.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "ui/design/AnimationPresets.h"
#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"
#include "ui/settings/ShortcutPaintKit.h"

namespace tavrin::ui::settings {
namespace {

using design::AppPalette;
using design::resolvedFor;
using design::withOpacity;

constexpr double kKeyCapRadius = 8;
constexpr int kKeyCapHeight = 48;
constexpr int kModifierCapWidth = 56;
constexpr double kGlowDim = 0.12;
constexpr double kGlowBright = 0.45;

int keyCapMilliseconds(design::Seconds duration) { return static_cast<int>(duration.count() * 1000.0 + 0.5); }

// One half cycle of the breathing glow eases in and out; the second half runs it back.
qreal keyCapPulseEasing(qreal progress) {
  const qreal t = progress < 0.5 ? progress * 2 : 2 - progress * 2;
  return t * t * (3 - 2 * t);
}

// What one highlight paints, so a change can blend two of them.
struct KeyCapLayers {
  double edgeOpacity;
  QColor face;
  double shadeOpacity;  // black at the bottom of the face
  double sheenOpacity;  // white at the top of the face
  QColor stroke;
  QColor glyph;
  double sink;
  double glow;  // 1 where the breathing glow shows
};

KeyCapLayers keyCapLayersFor(const QWidget& widget, KeyCapHighlight highlight) {
  const QColor success = resolvedFor(widget, AppPalette::success());
  switch (highlight) {
    case KeyCapHighlight::none:
      return {1,
              resolvedFor(widget, AppPalette::keyCapFace()),
              0.1,
              0.05,
              resolvedFor(widget, AppPalette::keyCapBorder()),
              resolvedFor(widget, AppPalette::label()),
              0,
              0};
    case KeyCapHighlight::idlePulse:
      return {1,
              resolvedFor(widget, AppPalette::contrast()),
              0.1,
              0.05,
              resolvedFor(widget, AppPalette::keyCapBorder()),
              resolvedFor(widget, AppPalette::inverseContrast()),
              0,
              1};
    case KeyCapHighlight::listening:
      break;
  }
  return {0, withOpacity(success, 0.16), 0.04, 0, withOpacity(success, 0.35), success, 1, 0};
}

double keyCapLerp(double from, double to, double t) { return from + (to - from) * t; }

QColor keyCapLerp(const QColor& from, const QColor& to, double t) {
  return QColor::fromRgbF(static_cast<float>(keyCapLerp(from.redF(), to.redF(), t)),
                          static_cast<float>(keyCapLerp(from.greenF(), to.greenF(), t)),
                          static_cast<float>(keyCapLerp(from.blueF(), to.blueF(), t)),
                          static_cast<float>(keyCapLerp(from.alphaF(), to.alphaF(), t)));
}

KeyCapLayers blendedKeyCapLayers(const KeyCapLayers& from, const KeyCapLayers& to, double t) {
  return {keyCapLerp(from.edgeOpacity, to.edgeOpacity, t),
          keyCapLerp(from.face, to.face, t),
          keyCapLerp(from.shadeOpacity, to.shadeOpacity, t),
          keyCapLerp(from.sheenOpacity, to.sheenOpacity, t),
          keyCapLerp(from.stroke, to.stroke, t),
          keyCapLerp(from.glyph, to.glyph, t),
          keyCapLerp(from.sink, to.sink, t),
          keyCapLerp(from.glow, to.glow, t)};
}

QFont subLabelFont(const QFont& base) {
  QFont font = shortcutFont(base, 10, QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  return font;
}

}  // namespace

KeyCapView::KeyCapView(const QString& glyph, std::optional<QString> subLabel, KeyCapHighlight highlight,
                       QWidget* parent)
    : QWidget(parent),
      glyph_(glyph),
      subLabel_(std::move(subLabel)),
      highlight_(highlight),
      previousHighlight_(highlight),
      pulse_(new QVariantAnimation(this)),
      transition_(new QVariantAnimation(this)),
      glow_(new QGraphicsDropShadowEffect(this)) {
  setFixedHeight(kKeyCapHeight);
  setAccessibleName(subLabel_ ? glyph_ + QLatin1Char(' ') + *subLabel_ : glyph_);
  const auto& preset = design::AnimationPresets::keyCapPulse;
  QEasingCurve breathing;
  breathing.setCustomType(keyCapPulseEasing);
  pulse_->setStartValue(0.0);
  pulse_->setEndValue(1.0);
  pulse_->setDuration(2 * keyCapMilliseconds(preset.duration));
  pulse_->setEasingCurve(breathing);
  pulse_->setLoopCount(preset.repeatsForeverAutoReversing ? -1 : 1);
  transition_->setStartValue(0.0);
  transition_->setEndValue(1.0);
  transition_->setDuration(keyCapMilliseconds(design::AnimationPresets::quick.duration));
  transition_->setEasingCurve(QEasingCurve::OutQuad);
  transition_->setCurrentTime(transition_->duration());
  const auto repaint = [this] {
    updateGlow();
    update();
  };
  QObject::connect(pulse_, &QVariantAnimation::valueChanged, this, repaint);
  QObject::connect(transition_, &QVariantAnimation::valueChanged, this, repaint);
  glow_->setOffset(0, 0);
  glow_->setBlurRadius(32);
  setGraphicsEffect(glow_);
  updateGlow();
}

void KeyCapView::setHighlight(KeyCapHighlight highlight) {
  if (highlight == highlight_) return;
  previousHighlight_ = highlight_;
  highlight_ = highlight;
  transition_->stop();
  transition_->setCurrentTime(0);
  transition_->start();
  if (highlight_ == KeyCapHighlight::idlePulse && !pulseOn_) startPulse();
  updateGlow();
  update();
}

void KeyCapView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (highlight_ == KeyCapHighlight::idlePulse && !pulseOn_) startPulse();
}

void KeyCapView::startPulse() {
  pulseOn_ = true;
  pulse_->start();
}

QAbstractAnimation& KeyCapView::pulseAnimation() const { return *pulse_; }
QVariantAnimation& KeyCapView::highlightTransition() const { return *transition_; }

double KeyCapView::pulsePhase() const { return pulseOn_ ? pulse_->currentValue().toDouble() : 0.0; }
double KeyCapView::transitionProgress() const { return transition_->currentValue().toDouble(); }

double KeyCapView::glowOpacity() const {
  const double shown = keyCapLerp(keyCapLayersFor(*this, previousHighlight_).glow,
                                  keyCapLayersFor(*this, highlight_).glow, transitionProgress());
  return shown * keyCapLerp(kGlowDim, kGlowBright, pulsePhase());
}

QColor KeyCapView::glowColor() const {
  return withOpacity(resolvedFor(*this, AppPalette::contrast()), glowOpacity());
}

double KeyCapView::sink() const {
  return blendedKeyCapLayers(keyCapLayersFor(*this, previousHighlight_), keyCapLayersFor(*this, highlight_),
                             transitionProgress())
      .sink;
}

void KeyCapView::updateGlow() { glow_->setColor(glowColor()); }

QSize KeyCapView::sizeHint() const {
  const QFontMetrics glyphMetrics(shortcutFont(font(), 13, QFont::Medium));
  const QFontMetrics subMetrics(subLabelFont(font()));
  int width = glyphMetrics.horizontalAdvance(glyph_);
  if (subLabel_) width = std::max(width, subMetrics.horizontalAdvance(*subLabel_));
  return {std::max(kKeyCapHeight, width + 24), kKeyCapHeight};
}

void KeyCapView::paintEvent(QPaintEvent*) {
  const auto layers = blendedKeyCapLayers(keyCapLayersFor(*this, previousHighlight_),
                                          keyCapLayersFor(*this, highlight_), transitionProgress());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The lower edge shows below the face by one point.
  const QRectF cap = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
  painter.fillPath(shortcutRoundedPath(cap.translated(0, 1), kKeyCapRadius),
                   withOpacity(Qt::black, 0.3 * layers.edgeOpacity));
  const QRectF face = cap.translated(0, layers.sink);
  const auto facePath = shortcutRoundedPath(face, kKeyCapRadius);
  painter.fillPath(facePath, layers.face);
  QLinearGradient shade(face.topLeft(), face.bottomLeft());
  shade.setColorAt(0, Qt::transparent);
  shade.setColorAt(1, withOpacity(Qt::black, layers.shadeOpacity));
  painter.fillPath(facePath, shade);
  QLinearGradient sheen(face.topLeft(), face.bottomLeft());
  sheen.setColorAt(0, withOpacity(Qt::white, layers.sheenOpacity));
  sheen.setColorAt(0.5, Qt::transparent);
  painter.fillPath(facePath, sheen);
  QPen stroke(layers.stroke, 0.75);
  stroke.setMiterLimit(10);
  painter.strokePath(facePath, stroke);

  const QFont glyphFont = shortcutFont(font(), 13, QFont::Medium);
  const QFont labelFont = subLabelFont(font());
  const QColor subColor = resolvedFor(*this, AppPalette::secondaryLabel());
  const QRectF labelArea = face;
  if (!glyph_.isEmpty() && subLabel_) {
    const QFontMetricsF glyphMetrics(glyphFont);
    const QFontMetricsF subMetrics(labelFont);
    const double total = glyphMetrics.height() + 2 + subMetrics.height();
    const double top = labelArea.center().y() - total / 2;
    painter.setFont(glyphFont);
    painter.setPen(layers.glyph);
    painter.drawText(QRectF(labelArea.left(), top, labelArea.width(), glyphMetrics.height()), Qt::AlignCenter,
                     glyph_);
    painter.setFont(labelFont);
    painter.setPen(subColor);
    painter.drawText(
        QRectF(labelArea.left(), top + glyphMetrics.height() + 2, labelArea.width(), subMetrics.height()),
        Qt::AlignCenter, *subLabel_);
  } else if (subLabel_) {
    painter.setFont(labelFont);
    painter.setPen(subColor);
    painter.drawText(labelArea, Qt::AlignCenter, *subLabel_);
  } else {
    painter.setFont(glyphFont);
    painter.setPen(layers.glyph);
    painter.drawText(labelArea, Qt::AlignCenter, glyph_);
  }
}

ShortcutBindingKeyCapView::ShortcutBindingKeyCapView(const shortcuts::ShortcutBinding& binding,
                                                     QWidget* parent)
    : QWidget(parent), binding_(binding) {
  setBinding(binding);
}

QString ShortcutBindingKeyCapView::displayText() const {
  return QString::fromStdString(shortcuts::ShortcutBinding::displayText(binding_));
}

void ShortcutBindingKeyCapView::setBinding(const shortcuts::ShortcutBinding& binding) {
  binding_ = binding;
  delete keyCap_;
  keyCap_ = nullptr;
  if (const auto labels = modifierCapLabels(binding_)) {
    keyCap_ = new KeyCapView(
        QString::fromStdString(labels->glyph),
        labels->subLabel ? std::optional(QString::fromStdString(*labels->subLabel)) : std::nullopt,
        KeyCapHighlight::none, this);
    keyCap_->setGeometry(0, 0, kModifierCapWidth, kKeyCapHeight);
    keyCap_->show();
  }
  setFixedSize(sizeHint());
  setAccessibleName(displayText());
  if (keyCap_) keyCap_->setAccessibleName(displayText());
  update();
}

QSize ShortcutBindingKeyCapView::sizeHint() const {
  if (keyCap_) return {kModifierCapWidth, kKeyCapHeight};
  const QFontMetrics metrics(shortcutFont(font(), 11, QFont::DemiBold));
  return {metrics.horizontalAdvance(displayText()) + 24, metrics.height() + 16};
}

void ShortcutBindingKeyCapView::paintEvent(QPaintEvent*) {
  if (keyCap_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto pill = shortcutRoundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kKeyCapRadius);
  painter.fillPath(pill, resolvedFor(*this, AppPalette::keyCapFace()));
  painter.strokePath(pill, QPen(resolvedFor(*this, AppPalette::keyPillBorder()), 1));
  painter.setFont(shortcutFont(font(), 11, QFont::DemiBold));
  painter.setPen(resolvedFor(*this, AppPalette::label()));
  painter.drawText(rect(), Qt::AlignCenter, displayText());
}

}  // namespace tavrin::ui::settings
