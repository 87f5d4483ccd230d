#pragma once
// The AI formatting section of the settings page: the AI formatting switch, the choice
// between Tavrin Cloud and Tavrin Local and, for Tavrin Local, its state with the action that
// moves it on (set-up after confirmation, start, retry, update) and a way back to Tavrin
// Cloud when it cannot run. The logic is AIFormattingController's; this shows it. Main
// thread only (the app state's main executor is Qt's loop).

// Before Qt: the app state's headers use names Qt defines as macros (emit).
#include "ui/settings/AIFormattingModel.h"

#include <QCheckBox>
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
  bool isLocalCardShown() const { return !localCard_->isHidden(); }
  QString localStatusText() const { return localStatus_->text(); }
  QString localDetailText() const { return localDetail_->isHidden() ? QString() : localDetail_->text(); }
  design::AppButton& actionButton() const { return *action_; }
  design::AppButton& cloudFallbackButton() const { return *fallback_; }

 private:
  AIFormattingController controller_;
  QCheckBox* switch_ = nullptr;
  design::AppSegmentedControl* choice_ = nullptr;
  QWidget* localCard_ = nullptr;
  design::AppText* localStatus_ = nullptr;
  design::AppText* localDetail_ = nullptr;
  design::AppButton* action_ = nullptr;
  design::AppButton* fallback_ = nullptr;
};

// Adds the section to the settings page.
void installAIFormattingPane(SettingsPane& pane, app::AppState& appState);

}  // namespace tavrin::ui::settings
