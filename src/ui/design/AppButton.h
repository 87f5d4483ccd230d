#pragma once
// The design system's text button: a title, a kind and a size, an optional symbol before the
// title, and a loading state that shows a spinner in place of the symbol and runs nothing.
// Clicking runs the action once; the disabled state greys it out and runs nothing.
// Main thread only.

#include <QAbstractButton>
#include <functional>
#include <optional>
#include <string>

#include "ui/design/AppButtonStyle.h"

namespace tavrin::ui::design {

class AppButton : public QAbstractButton {
 public:
  AppButton(const QString& title, AppButtonKind kind, AppButtonSize size,
            std::optional<std::string> systemImage, bool isLoading, std::function<void()> action,
            QWidget* parent = nullptr);

  AppButtonKind kind() const { return kind_; }
  AppButtonSize size() const { return size_; }
  bool isLoading() const { return isLoading_; }
  void setLoading(bool loading);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ButtonState state() const;

  AppButtonKind kind_;
  AppButtonSize size_;
  std::optional<std::string> systemImage_;
  bool isLoading_;
  std::function<void()> action_;
};

}  // namespace tavrin::ui::design
