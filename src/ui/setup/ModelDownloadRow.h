#pragma once
// A model's download as the user follows it: a bar while the fraction done is known, the
// progress ("Downloading speech model (62%)." and "412.0 MB of 670.0 MB") with Cancel while
// it downloads, and Retry after it failed (a cancel included). The speech model's status and
// the vocabulary model's each show one. Main thread only.

#include <QWidget>
#include <functional>
#include <string>

#include "app/state/ModelWarmupStatus.h"

class QLabel;
class QProgressBar;

namespace tavrin::ui::design {
class AppButton;
}

namespace tavrin::ui::setup {

class ModelDownloadRow : public QWidget {
 public:
  // `name` makes the buttons' object names ("cancel" + name, "retry" + name); `accessibleName`
  // names the bar.
  ModelDownloadRow(const QString& name, const QString& accessibleName, std::function<void()> cancel,
                   std::function<void()> retry, QWidget* parent = nullptr);

  // Shows `status`; `progressText` is the line before the byte counts while it downloads.
  void present(const app::ModelWarmupStatus& status, const std::string& progressText);

  QString progressText() const;
  // -1 while no fraction is known.
  int progressPercent() const;
  bool canCancel() const;
  bool canRetry() const;
  void cancel();
  void retry();

 private:
  QProgressBar* bar_;
  QLabel* progress_;
  design::AppButton* cancel_;
  design::AppButton* retry_;
  std::function<void()> onCancel_;
  std::function<void()> onRetry_;
};

}  // namespace tavrin::ui::setup
