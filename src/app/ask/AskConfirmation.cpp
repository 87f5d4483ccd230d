// A confirmed Ask draft goes into the application the user was working in: inserted at the
// captured cursor, or replacing the selection the request was about. The outcome shows in
// the pill and the log; a success updates the turn's history entry and ends the session.
#include <chrono>
#include <cstdio>

#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "ask/AskContentBlock.h"
#include "ask/AskHistoryRecord.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

namespace {

std::string confirmMilliseconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", milliseconds);
  return text;
}

std::string confirmFlag(bool value) { return value ? "true" : "false"; }

}  // namespace

void Ask::confirmAskDraft(std::optional<std::string> messageID, std::optional<std::string> text) {
  if (!askDraftSession_ || !paster_) return;
  const AskDraftSession session = *askDraftSession_;
  const auto card = assistantTurnAnswerState_.get();
  const ask::AssistantTurnAnswerMessage* message = nullptr;
  if (card && !card->messages.empty()) {
    message = &card->messages.back();
    if (messageID)
      for (const auto& candidate : card->messages)
        if (candidate.id == *messageID) message = &candidate;
  }
  const std::string chosen = text ? *text : message ? message->assistantText : session.response.text;
  const auto kind = message ? message->kind : session.response.kind.value;
  const std::string plain(foundation::trimmed(ask::AskContentBlock::plainText(chosen, kind)));
  if (plain.empty()) return;
  const bool replace = session.operation == backend::TavrinAskDraftOperation::replace;

  const auto started = std::chrono::steady_clock::now();
  const auto outcome = paster_->pasteIntoCapturedTarget(plain, {}, session.appCategory, session.appBundleID,
                                                        session.pasteTarget, replace);
  const std::string pasteMs = confirmMilliseconds(
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  const std::string transport(foundation::wireValue(outcome.transport));
  const std::string result(foundation::wireValue(outcome.result));
  const std::string clipboard(foundation::wireValue(outcome.clipboardRestore));

  if (outcome.result == insertion::InsertionResult::secureInputBlocked) {
    neighbours_.pillPresenter().setPillFeedback(
        TransientPillState(TransientPillState::Simple::secureInputBlocked), 2.0);
    log_.warning("compose.confirm.secure_input_blocked",
                 "Blocked Ask draft confirmation in secure input context", "compose",
                 {{"transport", transport},
                  {"insertionResult", result},
                  {"targetCaptured", confirmFlag(session.pasteTarget.has_value())}});
    return;
  }
  if (outcome.result == insertion::InsertionResult::failed ||
      (replace && outcome.result == insertion::InsertionResult::clipboardOnly)) {
    if (outcome.targetedFailureReason == insertion::TargetedPasteFailureReason::targetStale)
      assistantTextReviewPasteTarget_.reset();
    neighbours_.pillPresenter().presentPillError(pill_errors::insertionFailed());
    log_.error(
        "compose.confirm.apply_failed", "Failed to apply Ask draft", "compose",
        {{"transport", transport},
         {"insertionResult", result},
         {"clipboardDisposition", clipboard},
         {"targetedPaste", confirmFlag(replace)},
         {"targetCaptured", confirmFlag(session.pasteTarget.has_value())},
         {"targetedFailureReason", outcome.targetedFailureReason
                                       ? std::string(foundation::wireValue(*outcome.targetedFailureReason))
                                       : std::string("nil")},
         {"pasteMs", pasteMs}});
    return;
  }
  const auto messages = card ? card->messages : std::vector<ask::AssistantTurnAnswerMessage>{};
  const auto drafts = ask::collectDistinctDraftTexts(messages, plain);
  recordAskHistoryEntry(session, messages, std::string(foundation::trimmed(chosen)), std::nullopt, kind);
  clearAskSession();
  assistantTextReviewPasteTarget_.reset();
  neighbours_.updateHotkeyContextFlags();
  neighbours_.pillPresenter().updatePillWindowVisibility();
  log_.info("compose.confirm.applied", "Applied Ask draft", "compose",
            {{"operation", replace ? "replace" : "insert"},
             {"transport", transport},
             {"insertionResult", result},
             {"clipboardDisposition", clipboard},
             {"targetedPaste", confirmFlag(replace)},
             {"pasteMs", pasteMs},
             {"formatterMs", confirmMilliseconds(session.formatterLatencyMs)},
             {"draftVersionCount", std::to_string(drafts.size())}});
}

}  // namespace tavrin::app
