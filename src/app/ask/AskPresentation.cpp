// The Ask answer card in the pill: the loading card at key release, the card of a new turn
// and the one way an answer reaches the pill.
#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/ask/AskCards.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/shortcuts/Shortcuts.h"
#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

void AppState::presentAskLoadingAtRelease(const CaptureIntent& intent) {
  if (!intent.isCommandMode || intent.isAssistantFollowUp) return;
  const std::string sessionID =
      foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  ask_->provisionalAskLoadingSessionID = sessionID;
  ask_->assistantTurnFollowUpState =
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
  logInfo("compose.draft.loading.release_presented", "Presented Ask loading card at key release", "compose",
          captureSession().captureDiagnosticsMetadata({{"sessionID", sessionID}, {"phase", "transcribing"}},
                                                      intent));
}

void AppState::presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                                std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                                std::string previousAnswerBody, bool missingScreenContext) {
  ask_->provisionalAskLoadingSessionID.reset();
  earlierMessages.push_back(askTurnMessage(request, missingScreenContext));
  ask_->assistantTurnFollowUpState = ask::AssistantTurnFollowUpState{
      ask::AssistantTurnFollowUpPhase::responding, request.utterance, std::move(previousAnswerBody)};
  showAssistantAnswerInPill(makeAskCard(request.turnId, keepNewestAskMessages(std::move(earlierMessages))),
                            true, true);
}

void AppState::showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp,
                                         bool markReady) {
  if (const auto notice = pillPresenter_->transientFeedback().get();
      notice && notice->isPermissionWarning()) {
    ask_->clearAskSession();
    shortcuts_->updateHotkeyContextFlags();
    pillPresenter_->updatePillWindowVisibility();
    logWarning("assistant.turn.answer.suppressed_missing_permissions",
               "Dropped Assistant turn answer while the permissions card owns the pill", "assistant",
               {{"sessionID", answer.sessionID}});
    if (markReady) refreshReadinessState();
    return;
  }
  pillPresenter_->publishTransientFeedback(std::nullopt);
  pillPresenter_->publishPillErrorState(std::nullopt);
  if (!keepFollowUp) ask_->assistantTurnFollowUpState = std::nullopt;
  foundation::DiagnosticLog::Metadata metadata{
      {"sessionID", answer.sessionID},
      {"bodyLength", std::to_string(foundation::graphemeCount(answer.body))},
      {"shouldSpeak", answer.shouldSpeak ? "true" : "false"}};
  ask_->assistantTurnAnswerState = std::move(answer);
  if (markReady) captureSession().state = State::ready;
  shortcuts_->updateHotkeyContextFlags();
  pillPresenter_->updatePillWindowVisibility();
  pillPresenter_->orderPillFront();
  pillPresenter_->focusPillForAnswerOrError(PillPresenter::kPillFocusRetries);
  logInfo("assistant.turn.answer.presented", "Presented Assistant turn answer", "assistant", metadata);
}

}  // namespace tavrin::app
