#pragma once
// A rounded surface behind a page's or an editor's content: a palette fill, an optional
// 0.5-pixel outline, and a radius for the top and one for the bottom corners (so the rows
// of one day can join into one card). Main thread only.

#include <QWidget>
#include <optional>

#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

class AppCard : public QWidget {
 public:
  AppCard(const AppColor& fill, double radius, std::optional<AppColor> outline = std::nullopt,
          QWidget* parent = nullptr);

  void setCornerRadii(double top, double bottom);
  double topRadius() const { return top_; }
  double bottomRadius() const { return bottom_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppColor fill_;
  std::optional<AppColor> outline_;
  double top_;
  double bottom_;
};

}  // namespace tavrin::ui::design
