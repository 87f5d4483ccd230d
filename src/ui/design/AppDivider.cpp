#include "ui/design/AppDivider.h"

#include <QPainter>

#include "ui/design/AppPalette.h"
#include "ui/design/WidgetColors.h"

namespace tavrin::ui::design {

AppDivider::AppDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AppDivider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), resolvedFor(*this, AppPalette::divider()));
}

}  // namespace tavrin::ui::design
