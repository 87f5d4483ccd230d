#pragma once
// The title block at the top of a dashboard page: the title in 15 px semibold and, when
// given, a subtitle in 11 px in the secondary text colour. Main thread only.

#include <QLabel>
#include <QWidget>
#include <optional>

namespace tavrin::ui::design {

class DashboardPageHeader : public QWidget {
 public:
  DashboardPageHeader(const QString& title, std::optional<QString> subtitle, QWidget* parent = nullptr);

  const QLabel& titleLabel() const { return *title_; }
  // None when the header has no subtitle.
  const QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QLabel* title_;
  QLabel* subtitle_ = nullptr;
};

}  // namespace tavrin::ui::design
