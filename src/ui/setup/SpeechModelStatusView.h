#pragma once
// The speech model's state where the user sets Tavrin up: a title and a line of detail,
// and while the model downloads its progress ("Downloading speech model (62%)." with
// "412.0 MB of 670.0 MB") and Cancel; after a failure (a cancel included) what went wrong,
// where the files can be placed by hand, and Retry. Below, while the vocabulary model that
// dictionary words need is prepared or after it failed, its own status and download. Shown in
// the set-up window and the settings. Main thread only.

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
class VocabularyModelStatusView;

class SpeechModelStatusView : public QWidget {
 public:
  // The set-up window's view asks to finish set-up meanwhile; the settings' view does not.
  enum class Where { setUp, settings };
  explicit SpeechModelStatusView(app::SpeechModel& model, Where where = Where::setUp,
                                 QWidget* parent = nullptr);

  QString titleText() const;
  QString detailText() const;
  ModelDownloadRow& download() const { return *download_; }
  VocabularyModelStatusView& vocabulary() const { return *vocabulary_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  app::SpeechModel& model_;
  Where where_;
  QLabel* title_;
  QLabel* detail_;
  // A failure reads as one; the other states in the window's secondary grey.
  const design::AppColor* detailColor_ = nullptr;
  ModelDownloadRow* download_;
  VocabularyModelStatusView* vocabulary_;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
