#include "ui/design/AppText.h"

#include <QAccessible>
#include <QPainter>
#include <QTextLayout>

#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {

AppText::AppText(const QString& text, int pixelSize, QFont::Weight weight, const AppColor& color,
                 int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), maxLines_(maxLines) {
  QFont sized = font();
  sized.setPixelSize(pixelSize);
  sized.setWeight(weight);
  setFont(sized);
  QSizePolicy policy(QSizePolicy::Preferred, maxLines == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  policy.setHeightForWidth(maxLines != 1);
  setSizePolicy(policy);
}

void AppText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
  // A screen reader hears the new text as the element's new name.
  if (QAccessible::isActive() && accessibleName().isEmpty()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void AppText::setColor(const AppColor& color, double opacity) {
  color_ = color;
  opacity_ = opacity;
  update();
}

void AppText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QStringList AppText::visibleLines(int width) const {
  const QFontMetrics metrics(font());
  if (maxLines_ == 1) {
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {metrics.elidedText(flat, Qt::ElideRight, width)};
  }
  QStringList lines;
  QString text = text_;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
      const QString rest = text.mid(line.textStart());
      const bool more = layout.createLine().isValid() || rest.contains(QChar::LineSeparator);
      QString first = rest.section(QChar::LineSeparator, 0, 0);
      if (more) first += QStringLiteral("\u2026");
      lines << metrics.elidedText(first, Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
  }
  layout.endLayout();
  return lines;
}

int AppText::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const auto lines = std::max<qsizetype>(1, visibleLines(width - margins.left() - margins.right()).size());
  return static_cast<int>(lines) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize AppText::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins margins = contentsMargins();
  const int width = std::min(metrics.horizontalAdvance(text_.section(QLatin1Char('\n'), 0, 0)) + 2, 480) +
                    margins.left() + margins.right();
  return {width,
          maxLines_ == 1 ? metrics.lineSpacing() + margins.top() + margins.bottom() : heightForWidth(width)};
}

QSize AppText::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

void AppText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(withOpacity(resolvedFor(*this, color_), opacity_));
  painter.setFont(font());
  const int lineHeight = QFontMetrics(font()).lineSpacing();
  const QRect area = contentsRect();
  const QStringList lines = visibleLines(area.width());
  // A single line sits in the middle of the height it is given.
  int y = maxLines_ == 1 ? area.top() + (area.height() - lineHeight) / 2 : area.top();
  for (const auto& line : lines) {
    painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                     static_cast<int>((alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
    y += lineHeight;
  }
}

}  // namespace tavrin::ui::design
