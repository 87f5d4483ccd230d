#include "ui/design/AppSegmentedControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {
namespace {

constexpr double kInset = 2;

int heightFor(AppSegmentedControlSize size) { return size == AppSegmentedControlSize::regular ? 30 : 24; }

}  // namespace

AppSegmentedControl::AppSegmentedControl(QStringList options, int selection, AppSegmentedControlStyle style,
                                         AppSegmentedControlSize size, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selection_(selection), style_(style), size_(size) {
  QFont font = this->font();
  font.setPixelSize(size == AppSegmentedControlSize::regular ? 13 : 12);
  font.setWeight(QFont::Medium);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleDescription(options_.join(QStringLiteral(", ")));
}

void AppSegmentedControl::setSelection(int index) {
  selection_ = index;
  update();
}

QSize AppSegmentedControl::sizeHint() const {
  int widest = 0;
  for (const auto& option : options_) widest = std::max(widest, fontMetrics().horizontalAdvance(option));
  const int segmentWidth = widest + (size_ == AppSegmentedControlSize::regular ? 28 : 20);
  return {static_cast<int>(options_.size()) * segmentWidth + 2 * static_cast<int>(kInset), heightFor(size_)};
}

QRectF AppSegmentedControl::segment(int index) const {
  const double width = (this->width() - 2 * kInset) / std::max<qsizetype>(options_.size(), 1);
  return {kInset + index * width, kInset, width, height() - 2 * kInset};
}

void AppSegmentedControl::choose(int index) {
  if (index < 0 || index >= options_.size() || index == selection_) return;
  setSelection(index);
  if (onSelectionChanged_) onSelectionChanged_(index);
}

void AppSegmentedControl::mousePressEvent(QMouseEvent* event) {
  for (int index = 0; index < options_.size(); ++index)
    if (segment(index).contains(event->position())) choose(index);
}

void AppSegmentedControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) return choose(selection_ - 1);
  if (event->key() == Qt::Key_Right) return choose(selection_ + 1);
  QWidget::keyPressEvent(event);
}

void AppSegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = height() / 2.0 - 4;
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()), radius + kInset, radius + kInset);
  const auto& trackColor =
      style_ == AppSegmentedControlStyle::surface ? AppPalette::iconTileFill() : AppPalette::fieldFill();
  painter.fillPath(track, resolvedFor(*this, trackColor));
  for (int index = 0; index < options_.size(); ++index) {
    const QRectF area = segment(index);
    const bool selected = index == selection_;
    if (selected) {
      QPainterPath raised;
      raised.addRoundedRect(area, radius, radius);
      painter.fillPath(raised, resolvedFor(*this, AppPalette::cardBackground()));
      painter.strokePath(raised, QPen(resolvedFor(*this, AppPalette::hairline()), 1));
    }
    painter.setPen(resolvedFor(*this, selected ? AppPalette::label() : AppPalette::secondaryLabel()));
    painter.drawText(area, Qt::AlignCenter, options_[index]);
  }
}

}  // namespace tavrin::ui::design
