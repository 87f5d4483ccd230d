#include "ui/design/DashboardPageHeader.h"

#include <QEvent>
#include <QVBoxLayout>

#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {
namespace {

QFont sized(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

DashboardPageHeader::DashboardPageHeader(const QString& title, std::optional<QString> subtitle,
                                         QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  title_->setFont(sized(font(), 15, QFont::DemiBold));
  layout->addWidget(title_);
  if (subtitle) {
    subtitle_ = new QLabel(*subtitle, this);
    subtitle_->setFont(sized(font(), 11, QFont::Normal));
    subtitle_->setWordWrap(true);
    layout->addWidget(subtitle_);
  }
  applyColors();
}

void DashboardPageHeader::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void DashboardPageHeader::applyColors() {
  const auto recolor = [this](QLabel* label, const AppColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolvedFor(*this, color));
    label->setPalette(palette);
  };
  recolor(title_, AppPalette::label());
  if (subtitle_) recolor(subtitle_, AppPalette::secondaryLabel());
}

}  // namespace tavrin::ui::design
