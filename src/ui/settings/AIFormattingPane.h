#pragma once
// The AI formatting section of the settings page: the AI formatting switch, the choice
// between Tavrin Cloud, Tavrin Local and an own provider; for Tavrin Local its state with the
// action that moves it on (set-up after confirmation, start, retry, update), or what this
// computer lacks for it, and a way back to Tavrin Cloud when it cannot run and Cloud can;
// without an account service, why Tavrin Cloud is not the choice; for an own provider its provider, base URL,
// model, masked API key and a test. The logic is AIFormattingController's; this shows it. Main thread only
// (the app state's main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "ui/settings/AIFormattingModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "ui/design/AppButton.h"
#include "ui/design/AppSegmentedControl.h"
#include "ui/design/AppText.h"
#include "ui/settings/SettingsPane.h"

namespace tavrin::ui::settings {

class AIFormattingPane : public QWidget {
 public:
  explicit AIFormattingPane(app::AppState& appState, QWidget* parent = nullptr);

  // Shows what the controller's view says now (also done on every change).
  void refresh();

  AIFormattingController& controller() { return controller_; }
  QCheckBox& formattingSwitch() const { return *switch_; }
  design::AppSegmentedControl& choice() const { return *choice_; }
  QString cloudNoticeText() const { return cloudNotice_->isHidden() ? QString() : cloudNotice_->text(); }
  bool isLocalCardShown() const { return !localCard_->isHidden(); }
  QString localStatusText() const { return localStatus_->text(); }
  QString localDetailText() const { return localDetail_->isHidden() ? QString() : localDetail_->text(); }
  design::AppButton& actionButton() const { return *action_; }
  design::AppButton& cloudFallbackButton() const { return *fallback_; }
  bool isOwnProviderCardShown() const { return !ownCard_->isHidden(); }
  QComboBox& providerBox() const { return *provider_; }
  QLineEdit& baseURLField() const { return *baseURL_; }
  QString plainHTTPWarningText() const {
    return plainHTTPWarning_->isHidden() ? QString() : plainHTTPWarning_->text();
  }
  QCheckBox& plainHTTPAllowedBox() const { return *plainHTTPAllowed_; }
  QLineEdit& modelField() const { return *model_; }
  QLineEdit& apiKeyField() const { return *apiKey_; }
  design::AppButton& saveKeyButton() const { return *saveKey_; }
  QString apiKeyStatusText() const { return keyStatus_->text(); }
  QString setupNoticeText() const { return setupNotice_->isHidden() ? QString() : setupNotice_->text(); }
  design::AppButton& testButton() const { return *test_; }
  QString testResultText() const { return testResult_->text(); }

 private:
  AIFormattingController controller_;
  QCheckBox* switch_ = nullptr;
  design::AppSegmentedControl* choice_ = nullptr;
  design::AppText* cloudNotice_ = nullptr;
  QWidget* localCard_ = nullptr;
  design::AppText* localStatus_ = nullptr;
  design::AppText* localDetail_ = nullptr;
  design::AppButton* action_ = nullptr;
  design::AppButton* fallback_ = nullptr;
  QWidget* ownCard_ = nullptr;
  QComboBox* provider_ = nullptr;
  QWidget* baseURLRow_ = nullptr;
  QLineEdit* baseURL_ = nullptr;
  design::AppText* plainHTTPWarning_ = nullptr;
  QCheckBox* plainHTTPAllowed_ = nullptr;
  QLineEdit* model_ = nullptr;
  QWidget* keyRow_ = nullptr;
  QLineEdit* apiKey_ = nullptr;
  design::AppButton* saveKey_ = nullptr;
  design::AppText* keyStatus_ = nullptr;
  design::AppText* setupNotice_ = nullptr;
  design::AppButton* test_ = nullptr;
  design::AppText* testResult_ = nullptr;

  QWidget* makeOwnProviderCard();
  void refreshOwnProvider(const AIFormattingView& view);
};

// Adds the section to the settings page.
void installAIFormattingPane(SettingsPane& pane, app::AppState& appState);

}  // namespace tavrin::ui::settings
