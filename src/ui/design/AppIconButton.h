#pragma once
// The design system's icon-only button: one of our icons or a symbol, a kind and a size, an
// optional help text shown as its tooltip, and the label assistive technologies read.
// Clicking runs the action once; the disabled state greys it out and runs nothing.
// Main thread only.

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "ui/design/AppButtonStyle.h"
#include "ui/design/AppIcon.h"

namespace tavrin::ui::design {

class AppIconButton : public QAbstractButton {
 public:
  AppIconButton(IconSource icon, AppIconButtonKind kind, AppButtonSize size, std::optional<QString> help,
                const QString& accessibilityLabel, std::function<void()> action, QWidget* parent = nullptr);

  const IconSource& iconSource() const { return icon_; }
  void setIconSource(IconSource icon);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconSource icon_;
  AppIconButtonKind kind_;
  AppButtonSize size_;
  std::function<void()> action_;
};

}  // namespace tavrin::ui::design
