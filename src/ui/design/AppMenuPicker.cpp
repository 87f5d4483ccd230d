#include "ui/design/AppMenuPicker.h"

#include <QActionGroup>
#include <QMouseEvent>

namespace tavrin::ui::design {

AppMenuPicker::AppMenuPicker(QStringList titles, int selection, const QString& accessibilityLabel,
                             QWidget* parent)
    : QWidget(parent),
      titles_(std::move(titles)),
      selection_(selection),
      face_(new AppMenuPickerCapsuleLabel(titles_.value(selection), false, this)) {
  setAccessibleName(accessibilityLabel);
  setToolTip(accessibilityLabel);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  face_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* group = new QActionGroup(&menu_);
  for (int index = 0; index < titles_.size(); ++index) {
    QAction* action = menu_.addAction(titles_[index]);
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, index] { choose(index); });
  }
  connect(&menu_, &QMenu::aboutToHide, this, [this] { refresh(); });
  refresh();
}

void AppMenuPicker::setSelection(int index) {
  selection_ = index;
  refresh();
}

void AppMenuPicker::choose(int index) {
  suppressTooltipUntilReentry_ = true;
  if (index == selection_) return;
  setSelection(index);
  if (onSelectionChanged_) onSelectionChanged_(index);
}

void AppMenuPicker::refresh() {
  face_->setTitle(titles_.value(selection_));
  face_->setActive(isHovering_ || menu_.isVisible());
  const auto actions = menu_.actions();
  for (int index = 0; index < actions.size(); ++index) actions[index]->setChecked(index == selection_);
  updateGeometry();
}

bool AppMenuPicker::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
      isHovering_ = true;
      refresh();
      break;
    case QEvent::HoverLeave:
      isHovering_ = false;
      suppressTooltipUntilReentry_ = false;
      refresh();
      break;
    case QEvent::ToolTip:
      if (suppressTooltipUntilReentry_) return true;
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void AppMenuPicker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  refresh();
  menu_.popup(mapToGlobal(QPoint(0, height())));
  face_->setActive(true);
}

void AppMenuPicker::resizeEvent(QResizeEvent*) { face_->setGeometry(rect()); }

}  // namespace tavrin::ui::design
