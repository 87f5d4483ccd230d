#include "ui/setup/SetupText.h"

#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::setup {

QLabel* makeSetupLabel(const QString& text, SetupTextStyle style) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  switch (style) {
    case SetupTextStyle::title:
      font.setPixelSize(20);
      font.setWeight(QFont::DemiBold);
      break;
    case SetupTextStyle::body:
      font.setPixelSize(13);
      label->setWordWrap(true);
      break;
    case SetupTextStyle::secondary:
      font.setPixelSize(12);
      label->setWordWrap(true);
      colorSetupLabel(*label, design::AppPalette::secondaryLabel(), *label);
      break;
  }
  label->setFont(font);
  return label;
}

void colorSetupLabel(QLabel& label, const design::AppColor& color, const QWidget& within) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, design::resolvedFor(within, color));
  label.setPalette(palette);
}

QString setupAccessLine(const QString& name, bool granted, const QString& missingReason) {
  return granted ? QStringLiteral("%1: ready").arg(name) : QStringLiteral("%1: %2").arg(name, missingReason);
}

}  // namespace tavrin::ui::setup
