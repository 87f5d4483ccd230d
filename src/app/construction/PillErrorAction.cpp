// The error card's primary action: what the card offers, done by the app state (a retry of the
// transcription, a settings page, a restart, the set-up window, the History page).
#include "app/AppState.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/startup/Onboarding.h"

namespace tavrin::app {

void AppState::performPillErrorAction() {
  const auto card = pillPresenter_->pillErrorState().get();
  if (!card || !card->primaryAction) return;
  const auto openSettingsAt = [this](AISettingsFocusTarget focus) {
    pillPresenter_->dismissPillError();
    if (windows_) windows_->openSettings(focus);
    if (application_) application_->activate();
  };
  switch (*card->primaryAction) {
    case PillErrorAction::retryTranscription:
      captureSession().retryFailedTranscription();
      return;
    case PillErrorAction::openAccountSettings:
      openSettingsAt(AISettingsFocusTarget::account);
      return;
    case PillErrorAction::openAISettings:
      openSettingsAt(AISettingsFocusTarget::ai);
      return;
    case PillErrorAction::openCommandSettings:
      openSettingsAt(AISettingsFocusTarget::commandModeModel);
      return;
    case PillErrorAction::restartTavrin:
      restartApp();
      return;
    case PillErrorAction::setUpScreenContext:
      pillPresenter_->dismissPillError();
      onboarding_->showSetupWindow();
      return;
    case PillErrorAction::openHistory:
      pillPresenter_->dismissPillError();
      if (windows_) windows_->openDashboard();
      if (application_) application_->activate();
      return;
  }
}

}  // namespace tavrin::app
