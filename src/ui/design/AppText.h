#pragma once
// A run of text in the design system's look: a pixel size and weight, a palette colour
// (with an extra opacity), a line limit with an ellipsis at the cut, and wrapping to the
// width it is given. Main thread only.

#include <QWidget>

#include "ui/design/AppColor.h"

namespace tavrin::ui::design {

class AppText : public QWidget {
  // Its own meta class, by which the accessibility factory knows it (see AppAccessibility).
  Q_OBJECT

 public:
  // `maxLines` 0 shows every line; 1 never wraps.
  AppText(const QString& text, int pixelSize, QFont::Weight weight, const AppColor& color, int maxLines = 0,
          QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const AppColor& color() const { return color_; }
  void setColor(const AppColor& color, double opacity = 1.0);
  double opacity() const { return opacity_; }
  void setAlignment(Qt::Alignment alignment);
  // The lines shown at `width`, the last one cut with an ellipsis when text is left over.
  QStringList visibleLines(int width) const;

  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  AppColor color_;
  double opacity_ = 1.0;
  int maxLines_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
};

}  // namespace tavrin::ui::design
