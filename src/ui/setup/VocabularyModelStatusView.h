#pragma once
// The vocabulary model that dictionary words need, while it is prepared or after it failed:
// a line that says what happens (dictation goes on without the words until it is ready), and
// its download as the speech model's is shown (bar, "x MB of y MB", Cancel, Retry). Hidden
// while it is idle or ready. Shown under the speech model's status (set-up window, settings)
// and on the Dictionary page. Main thread only.

#include <QWidget>
#include <vector>

#include "runtime/Subscription.h"

class QLabel;

namespace tavrin::ui::design {
struct AppColor;
}

namespace tavrin::app {
class SpeechModel;
}

namespace tavrin::ui::setup {

class ModelDownloadRow;

class VocabularyModelStatusView : public QWidget {
 public:
  explicit VocabularyModelStatusView(app::SpeechModel& model, QWidget* parent = nullptr);

  // Empty while the vocabulary model is idle or ready.
  QString text() const;
  ModelDownloadRow& download() const { return *download_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  app::SpeechModel& model_;
  QLabel* text_;
  // A failure reads as one; the other states in the window's secondary grey.
  const design::AppColor* textColor_ = nullptr;
  ModelDownloadRow* download_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
