// What the pill's Ask card asks: closing the answer and the voice button that turns the shown
// answer into a follow-up recorded in click-to-submit mode. The error card's primary action is
// the app state's (construction/PillErrorAction.cpp); the follow-up's Cancel and Submit are
// the capture session's (session/PillActions.cpp).
#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"

namespace tavrin::app {

void Ask::dismissAssistantAnswer() {
  if (!assistantTurnAnswerState_.get()) return;
  endAskTurnWithItsCard();
  clearAskSession();
  neighbours_.pillPresenter().refreshPill();
  log_.info("assistant.turn.answer.dismissed", "Dismissed Assistant turn answer", "assistant");
}

// The turn behind a closed card must not bring it back: a follow-up still recording is
// cancelled; one being transcribed or answered is overtaken (a new capture epoch, so every
// later step of it drops its result) and its stream ended.
void Ask::endAskTurnWithItsCard() {
  const auto& intent = neighbours_.activeCaptureIntent();
  const bool askCapture = intent && (intent->isCommandMode || intent->isAssistantFollowUp);
  if (askCapture && neighbours_.captureState() == State::recording) {
    neighbours_.cancelRecording();
    return;
  }
  const bool transcribing = askCapture && neighbours_.captureState() == State::transcribing;
  if (!transcribing && !isAskStreamOpen()) return;
  // The stream's end reaches its reader only on a later turn of the main executor, when the
  // capture it belongs to is already overtaken.
  closeAskStream();
  neighbours_.overtakeCapture();
  log_.info("compose.draft.closed", "Closed the Ask turn with its card", "compose");
}

void Ask::handleAskRewriteClick() {
  if (!assistantTurnAnswerState_.get() || assistantTurnFollowUpState_.get() ||
      neighbours_.captureState() != State::ready || neighbours_.recordingMode() != RecordingMode::none)
    return;
  account_.scheduleBackgroundRefreshIfNeeded("compose_rewrite_click");
  auto& pill = neighbours_.pillPresenter();
  pill.placePillWindow(true);
  if (!account_.hasFreshCloudSession()) {
    pill.presentPillError(pill_errors::cloudSessionExpired());
    return;
  }
  const auto availability = currentCommandModeAvailability();
  if (availability != CommandModeAvailability::ready) {
    pill.setPillFeedback(TransientPillState::Simple::commandUnavailableCommandSpecific,
                         TransientPillState::kCommandUnavailable);
    log_.warning(
        "compose.rewrite_click.unavailable", "Ask rewrite click blocked before recording", "compose",
        {{"availability", availability == CommandModeAvailability::disabled ? "disabled" : "unavailable"}});
    return;
  }
  neighbours_.stopManagedLocalFormatterUnlessActive("compose_rewrite_click");
  CaptureIntent intent;
  intent.action = shortcuts::HotkeyAction::command;
  intent.isCommandMode = true;
  intent.isAssistantFollowUp = true;
  intent.assistantFollowUpInputMode = ask::AssistantTurnFollowUpInputMode::clickToSubmit;
  neighbours_.requestRecording(std::move(intent), RecordingMode::toggle);
}

}  // namespace tavrin::app
