// The Ask answer card in the pill: the loading card at key release, the card of a new turn,
// the one way an answer reaches the pill, the streamed text growing in it, and the end of
// the Ask session.
#include "app/AppState.h"
#include "app/ask/AskCards.h"
#include "app/pill/PillPresenter.h"
#include "app/shortcuts/Shortcuts.h"
#include "foundation/RandomSource.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

void AppState::presentAskLoadingAtRelease(const CaptureIntent& intent) {
  if (!intent.isCommandMode || intent.isAssistantFollowUp) return;
  const std::string sessionID =
      foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  provisionalAskLoadingSessionID = sessionID;
  assistantTurnFollowUpState = ask::AssistantTurnFollowUpState{ask::AssistantTurnFollowUpPhase::transcribing};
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
          captureDiagnosticsMetadata({{"sessionID", sessionID}, {"phase", "transcribing"}}, intent));
}

void AppState::presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                                std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                                std::string previousAnswerBody, bool missingScreenContext) {
  provisionalAskLoadingSessionID.reset();
  earlierMessages.push_back(askTurnMessage(request, missingScreenContext));
  assistantTurnFollowUpState = ask::AssistantTurnFollowUpState{
      ask::AssistantTurnFollowUpPhase::responding, request.utterance, std::move(previousAnswerBody)};
  showAssistantAnswerInPill(makeAskCard(request.turnId, keepNewestAskMessages(std::move(earlierMessages))),
                            true, true);
}

void AppState::showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp,
                                         bool markReady) {
  if (const auto notice = pillPresenter_->transientFeedback().get();
      notice && notice->isPermissionWarning()) {
    clearAskSession();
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
  if (!keepFollowUp) assistantTurnFollowUpState = std::nullopt;
  foundation::DiagnosticLog::Metadata metadata{
      {"sessionID", answer.sessionID},
      {"bodyLength", std::to_string(foundation::graphemeCount(answer.body))},
      {"shouldSpeak", answer.shouldSpeak ? "true" : "false"}};
  assistantTurnAnswerState = std::move(answer);
  if (markReady) state = State::ready;
  shortcuts_->updateHotkeyContextFlags();
  pillPresenter_->updatePillWindowVisibility();
  pillPresenter_->orderPillFront();
  pillPresenter_->focusPillForAnswerOrError(PillPresenter::kPillFocusRetries);
  logInfo("assistant.turn.answer.presented", "Presented Assistant turn answer", "assistant", metadata);
}

void AppState::appendAskDraftDelta(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind) {
  auto card = assistantTurnAnswerState.get();
  if (text.empty() || !card) return;
  card->body += text;
  if (!card->messages.empty()) {
    // The message holds the body too; a fragment is added, not the whole answer copied again.
    auto& last = card->messages.back();
    if (last.assistantText.size() + text.size() == card->body.size())
      last.assistantText += text;
    else
      last.assistantText = card->body;
    if (kind) last.kind = *kind;
  }
  card->speechText.reset();
  assistantTurnAnswerState = std::move(card);
}

void AppState::applyAskDraftResponse(const std::string& text, const std::optional<std::string>& note,
                                     backend::TavrinAskDraftKind kind) {
  auto card = assistantTurnAnswerState.get();
  if (!card) return;
  card->body = text;
  if (!card->messages.empty()) {
    auto& last = card->messages.back();
    last.assistantText = text;
    if (note) last.assistantNote = note;
    last.kind = kind;
  }
  card->speechText.reset();
  assistantTurnAnswerState = std::move(card);
}

void AppState::clearAskSession() {
  provisionalAskLoadingSessionID.reset();
  assistantTurnAnswerState = std::nullopt;
  assistantTurnAnswerViewedMessageID = std::nullopt;
  assistantTurnFollowUpState = std::nullopt;
  askDraftSession.reset();
}

void AppState::clearLeftoverAskSession() {
  if (askDraftSession && !assistantTurnAnswerState.get()) clearAskSession();
}

}  // namespace tavrin::app
