#pragma once
// The capsule face of a menu picker: the title and a small chevron; active (while hovered
// or open) it takes a tinted fill. Main thread only.

#include <QWidget>

namespace tavrin::ui::design {

class AppMenuPickerCapsuleLabel : public QWidget {
 public:
  AppMenuPickerCapsuleLabel(const QString& title, bool isActive, QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  bool isActive() const { return isActive_; }
  void setActive(bool active);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  bool isActive_;
};

}  // namespace tavrin::ui::design
