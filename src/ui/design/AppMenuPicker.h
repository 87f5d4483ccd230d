#pragma once
// A menu button over a list of options: its face is a capsule with the chosen option's
// title; the menu lists every title, the chosen one checked, and choosing writes the
// selection. Its accessibility label is also its tooltip, which stays away after a choice
// until the pointer leaves and comes back. Main thread only.

#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "ui/design/AppMenuPickerCapsuleLabel.h"

namespace tavrin::ui::design {

class AppMenuPicker : public QWidget {
 public:
  AppMenuPicker(QStringList titles, int selection, const QString& accessibilityLabel,
                QWidget* parent = nullptr);

  int selection() const { return selection_; }
  // Shows `index` as chosen without reporting it.
  void setSelection(int index);
  // Called with the index the user chose.
  void onSelectionChanged(std::function<void(int)> handler) { onSelectionChanged_ = std::move(handler); }

  QMenu& menu() { return menu_; }
  const AppMenuPickerCapsuleLabel& face() const { return *face_; }
  bool isHovering() const { return isHovering_; }
  bool suppressTooltipUntilReentry() const { return suppressTooltipUntilReentry_; }

  QSize sizeHint() const override { return face_->sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void choose(int index);
  void refresh();

  QStringList titles_;
  int selection_;
  QMenu menu_;
  AppMenuPickerCapsuleLabel* face_;
  bool isHovering_ = false;
  bool suppressTooltipUntilReentry_ = false;
  std::function<void(int)> onSelectionChanged_;
};

}  // namespace tavrin::ui::design
