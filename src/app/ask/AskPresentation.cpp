// The Ask answer card in the pill: the loading card at key release, the card of a new turn,
// the one way an answer reaches the pill, the follow-up under it as a capture moves it, and
// the end of a loading card.
#include "app/ask/Ask.h"
#include "app/ask/AskCards.h"
#include "app/pill/PillPresenter.h"
#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

void Ask::presentAskLoadingAtRelease(const CaptureIntent& intent) {
  if (!intent.isCommandMode || intent.isAssistantFollowUp) return;
  const std::string sessionID =
      foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  provisionalAskLoadingSessionID_ = sessionID;
  assistantTurnFollowUpState_ =
      ask::AssistantTurnFollowUpState{ask::AssistantTurnFollowUpPhase::transcribing};
  ask::AssistantTurnAnswerMessage message;
  message.id = sessionID;
  if (const auto& context = intent.dictationContext) {
    message.selectedText = context->selectedText;
    message.selectedTextOriginalLength = context->selectedTextOriginalLength;
    message.selectedTextIncludedLength = context->selectedTextIncludedLength;
    message.selectedTextTruncated = context->selectedTextTruncated;
  }
  showAssistantAnswerInPill(makeAskCard(sessionID, {message}), true, false);
  log_.info(
      "compose.draft.loading.release_presented", "Presented Ask loading card at key release", "compose",
      neighbours_.captureDiagnosticsMetadata({{"sessionID", sessionID}, {"phase", "transcribing"}}, intent));
}

void Ask::presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                           std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                           std::string previousAnswerBody, bool missingScreenContext) {
  provisionalAskLoadingSessionID_.reset();
  earlierMessages.push_back(askTurnMessage(request, missingScreenContext));
  assistantTurnFollowUpState_ = ask::AssistantTurnFollowUpState{
      ask::AssistantTurnFollowUpPhase::responding, request.utterance, std::move(previousAnswerBody)};
  showAssistantAnswerInPill(makeAskCard(request.turnId, keepNewestAskMessages(std::move(earlierMessages))),
                            true, true);
}

void Ask::showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp, bool markReady) {
  auto& pill = neighbours_.pillPresenter();
  if (const auto notice = pill.transientFeedback().get(); notice && notice->isPermissionWarning()) {
    clearAskSession();
    neighbours_.updateHotkeyContextFlags();
    pill.updatePillWindowVisibility();
    log_.warning("assistant.turn.answer.suppressed_missing_permissions",
                 "Dropped Assistant turn answer while the permissions card owns the pill", "assistant",
                 {{"sessionID", answer.sessionID}});
    if (markReady) neighbours_.refreshReadinessState();
    return;
  }
  pill.publishTransientFeedback(std::nullopt);
  pill.publishPillErrorState(std::nullopt);
  if (!keepFollowUp) assistantTurnFollowUpState_ = std::nullopt;
  foundation::DiagnosticLog::Metadata metadata{
      {"sessionID", answer.sessionID},
      {"bodyLength", std::to_string(foundation::graphemeCount(answer.body))},
      {"shouldSpeak", answer.shouldSpeak ? "true" : "false"}};
  assistantTurnAnswerState_ = std::move(answer);
  if (markReady) neighbours_.markCaptureReady();
  neighbours_.updateHotkeyContextFlags();
  pill.updatePillWindowVisibility();
  pill.orderPillFront();
  pill.focusPillForAnswerOrError(PillPresenter::kPillFocusRetries);
  log_.info("assistant.turn.answer.presented", "Presented Assistant turn answer", "assistant", metadata);
}

void Ask::beginFollowUp(ask::AssistantTurnFollowUpInputMode inputMode) {
  const auto answer = assistantTurnAnswerState_.get();
  if (!answer) return;
  assistantTurnFollowUpState_ = ask::AssistantTurnFollowUpState{
      ask::AssistantTurnFollowUpPhase::listening, std::nullopt, answer->body, std::nullopt, inputMode};
}

void Ask::moveFollowUpToTranscribing() {
  auto followUp = assistantTurnFollowUpState_.get();
  if (!followUp) return;
  followUp->phase = ask::AssistantTurnFollowUpPhase::transcribing;
  followUp->statusTitle.reset();
  assistantTurnFollowUpState_ = std::move(followUp);
}

void Ask::closeAnswerAndFollowUp() {
  assistantTurnAnswerState_ = std::nullopt;
  assistantTurnFollowUpState_ = std::nullopt;
}

void Ask::closeAskSurfaces() {
  provisionalAskLoadingSessionID_.reset();
  closeAnswerAndFollowUp();
}

void Ask::clearProvisionalAskLoading() {
  const auto card = assistantTurnAnswerState_.get();
  if (provisionalAskLoadingSessionID_ && card && card->sessionID == *provisionalAskLoadingSessionID_) {
    clearAskSession();
  } else {
    provisionalAskLoadingSessionID_.reset();
    assistantTurnFollowUpState_ = std::nullopt;
  }
  neighbours_.pillPresenter().refreshPill();
}

}  // namespace tavrin::app
