#pragma once
// The speech model's state where the user sets Tavrin up: a title and a line of detail,
// and while the model downloads its progress ("Downloading speech model (62%)." with
// "412.0 MB of 670.0 MB") and Cancel; after a failure (a cancel included) what went wrong,
// where the files can be placed by hand, and Retry. Below, while the vocabulary model that
// dictionary terms need downloads or after it failed, its line and Retry. Shown in the
// set-up window and the settings. Main thread only.

#include <QWidget>
#include <vector>

#include "runtime/Subscription.h"

class QLabel;
class QProgressBar;

namespace tavrin::app {
class AppState;
}
namespace tavrin::ui::design {
class AppButton;
}

namespace tavrin::ui::setup {

class SpeechModelStatusView : public QWidget {
 public:
  explicit SpeechModelStatusView(app::AppState& appState, QWidget* parent = nullptr);

  QString titleText() const;
  QString detailText() const;
  QString progressText() const;
  // -1 while no fraction is known.
  int progressPercent() const;
  bool canCancel() const;
  bool canRetry() const;
  void cancel();
  void retry();
  // Empty while the vocabulary model is idle or ready.
  QString vocabularyText() const;
  bool canRetryVocabulary() const;
  void retryVocabulary();

 private:
  void refresh();

  app::AppState& appState_;
  QLabel* title_;
  QLabel* detail_;
  QProgressBar* bar_;
  QLabel* progress_;
  design::AppButton* cancel_;
  design::AppButton* retry_;
  QLabel* vocabulary_;
  design::AppButton* vocabularyRetry_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
