// What the pill's Ask card and error card ask of the app state: closing the answer, the
// voice button that turns the shown answer into a follow-up recorded in click-to-submit
// mode, that follow-up's Cancel and Submit, and the error card's primary action.
#include "app/AppState.h"
#include "app/account/Account.h"
#include "app/ask/Ask.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/startup/Onboarding.h"

namespace tavrin::app {

namespace {

bool isClickToSubmitFollowUp(const std::optional<ask::AssistantTurnFollowUpState>& followUp) {
  return followUp && followUp->inputMode == ask::AssistantTurnFollowUpInputMode::clickToSubmit;
}

}  // namespace

void AppState::dismissAssistantAnswer() {
  if (!ask().assistantTurnAnswerState.get()) return;
  endAskTurnWithItsCard();
  ask().clearAskSession();
  pillPresenter_->refreshPill();
  logInfo("assistant.turn.answer.dismissed", "Dismissed Assistant turn answer", "assistant");
}

// The turn behind a closed card must not bring it back: a follow-up still recording is
// cancelled; one being transcribed or answered is overtaken (a new capture epoch, so every
// later step of it drops its result) and its stream ended.
void AppState::endAskTurnWithItsCard() {
  const auto& intent = captureSession().activeCaptureIntent;
  const bool askCapture = intent && (intent->isCommandMode || intent->isAssistantFollowUp);
  if (askCapture && captureSession().state.get() == State::recording) {
    cancelRecording();
    return;
  }
  const bool transcribing = askCapture && captureSession().state.get() == State::transcribing;
  if (!transcribing && !ask().isAskStreamOpen()) return;
  ++captureSession().captureEpoch;
  ask().closeAskStream();
  cancelTranscriptionWatchdog();
  transcribingStatusMessage = std::nullopt;
  captureSession().state = State::ready;
  captureSession().resetCaptureState(false, true);
  schedulePostCaptureIdleTimers();
  logInfo("compose.draft.closed", "Closed the Ask turn with its card", "compose");
}

void AppState::handleAskRewriteClick() {
  if (!ask().assistantTurnAnswerState.get() || ask().assistantTurnFollowUpState.get() ||
      captureSession().state.get() != State::ready || captureSession().recordingMode != RecordingMode::none)
    return;
  account().scheduleBackgroundRefreshIfNeeded("compose_rewrite_click");
  pillPresenter_->placePillWindow(true);
  if (!account().hasFreshCloudSession()) {
    pillPresenter_->presentPillError(pill_errors::cloudSessionExpired());
    return;
  }
  const auto availability = currentCommandModeAvailability();
  if (availability != CommandModeAvailability::ready) {
    pillPresenter_->setPillFeedback(TransientPillState::Simple::commandUnavailableCommandSpecific,
                                    TransientPillState::kCommandUnavailable);
    logWarning(
        "compose.rewrite_click.unavailable", "Ask rewrite click blocked before recording", "compose",
        {{"availability", availability == CommandModeAvailability::disabled ? "disabled" : "unavailable"}});
    return;
  }
  const auto provider = formatting_->llmProviderStore().activeProvider();
  if ((!provider || *provider != formatting::LLMProvider::managedLocal) &&
      formatting_->isManagedLocalRuntimeActive())
    formatting_->stopManagedLocalDaemon("compose_rewrite_click");
  CaptureIntent intent;
  intent.action = shortcuts::HotkeyAction::command;
  intent.isCommandMode = true;
  intent.isAssistantFollowUp = true;
  intent.assistantFollowUpInputMode = ask::AssistantTurnFollowUpInputMode::clickToSubmit;
  captureSession().applyCaptureIntent(std::move(intent));
  requestRecording(RecordingMode::toggle, false, false);
}

void AppState::cancelRecordingFromPill() {
  if (!isClickToSubmitFollowUp(ask().assistantTurnFollowUpState.get())) return;
  if (captureSession().state.get() == State::recording) {
    cancelRecording();
    return;
  }
  ask().assistantTurnFollowUpState = std::nullopt;
  captureSession().resetCaptureState(false, true);
  pillPresenter_->updatePillWindowVisibility();
}

void AppState::stopRecordingFromPill() {
  if (!isClickToSubmitFollowUp(ask().assistantTurnFollowUpState.get()) ||
      captureSession().state.get() != State::recording)
    return;
  if (captureSession().engineStartInFlight ||
      captureSession().recordingStartupState == RecordingStartupState::arming) {
    captureSession().deferredStop = true;
    return;
  }
  stopRecordingAndTranscribe(std::nullopt);
}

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
      retryFailedTranscription();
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
  }
}

}  // namespace tavrin::app
