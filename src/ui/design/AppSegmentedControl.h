#pragma once
// A segmented picker: the options' labels side by side on a track, the selected one raised.
// A click or the arrow keys choose; the selection is the caller's (set it with
// setSelection, hear changes through onSelectionChanged). Main thread only.

#include <QStringList>
#include <QWidget>
#include <functional>

namespace tavrin::ui::design {

enum class AppSegmentedControlStyle { surface, modal };
enum class AppSegmentedControlSize { regular, compact };

class AppSegmentedControl : public QWidget {
 public:
  AppSegmentedControl(QStringList options, int selection, AppSegmentedControlStyle style,
                      AppSegmentedControlSize size, QWidget* parent = nullptr);

  int selection() const { return selection_; }
  // Shows `index` as selected without reporting it.
  void setSelection(int index);
  // Called with the index the user chose.
  void onSelectionChanged(std::function<void(int)> handler) { onSelectionChanged_ = std::move(handler); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF segment(int index) const;
  void choose(int index);

  QStringList options_;
  int selection_;
  AppSegmentedControlStyle style_;
  AppSegmentedControlSize size_;
  std::function<void(int)> onSelectionChanged_;
};

}  // namespace tavrin::ui::design
