#pragma once
// The onboarding window's content: four steps (sign-in, core access, screen access, quick
// start) in one column, moving forward as the app state allows (counted from the step it opened
// on: a step done before is left out), with the speech model's
// download below them. The sign-in step shows the
// account and its sign-in buttons; without a backend it only says so and continues. When
// the settings file could not be read at launch (which is why set-up starts again), a line
// above the steps says so and where the old file is kept. Main thread only.

#include <QWidget>
#include <vector>

#include "runtime/Subscription.h"

class QLabel;
class QStackedWidget;

namespace tavrin::app {
class AppState;
}
namespace tavrin::ui::design {
class AppButton;
}
namespace tavrin::ui::settings {
class AccountSection;
}

namespace tavrin::ui::setup {

class SpeechModelStatusView;

class SetupDashboardView : public QWidget {
 public:
  enum class OnboardingStep { signIn, coreAccess, screenAccess, quickStart };

  // The step the dashboard opens on, from the app state's onboarding step.
  static OnboardingStep initialOnboardingStep(const app::AppState& appState);

  SetupDashboardView(app::AppState& appState, OnboardingStep initialStep, QWidget* parent = nullptr);

  OnboardingStep step() const { return step_; }
  void go(OnboardingStep step);
  // "Step 2 of 3" among the steps from the one the window opened on; empty when that is the
  // quick start, or on a step done before it opened.
  QString stepCounterText() const;
  // The texts of the sign-in (the account line and notice) and core-access steps, as shown now.
  QString signInText() const;
  QString coreAccessText() const;
  bool canContinueFromCoreAccess() const;
  // The line about an unreadable settings file; empty when there was none.
  QString settingsFileNoticeText() const;
  SpeechModelStatusView& speechModelStatus() const { return *speechModel_; }

 private:
  QWidget* makeSignInStep();
  QWidget* makeCoreAccessStep();
  void refresh();
  void continueToQuickStart();

  app::AppState& appState_;
  OnboardingStep step_;
  // The steps counted: from the one the window opened on to the quick start.
  std::vector<OnboardingStep> shownSteps_;
  QStackedWidget* steps_;
  QLabel* stepCounter_;
  QLabel* signIn_ = nullptr;                     // without a backend
  settings::AccountSection* account_ = nullptr;  // with one
  design::AppButton* signInContinue_ = nullptr;
  QLabel* coreAccess_ = nullptr;
  QLabel* settingsFileNotice_ = nullptr;
  QLabel* soundSettingsMissing_ = nullptr;  // shown when no sound settings program exists
  design::AppButton* coreAccessContinue_ = nullptr;
  SpeechModelStatusView* speechModel_ = nullptr;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavrin::ui::setup
