#pragma once
// Ask: whether it is on and which model it uses, the answer card and the follow-up state the
// pill shows and their presentation, the pill's Ask actions, the Ask turn in progress (its
// draft session and follow-up request), the loading card of a turn still being transcribed,
// the field a confirmed draft goes to, the turn's compose-draft stream into the card, the
// turn's screenshot (prefetched at the key press, resolved for the request), the confirmation
// of a draft into the application, and the turn's entry in the activity history. It takes its
// tokens from the account (AskAccount) and reads and tells the rest of the app through
// AskNeighbours. The capture flows move the turn's cards through its operations as they
// start, hand off and end a turn. Main executor only; its tasks hold it through the handle its
// owner sets (setLifetime).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ask/AskAccount.h"
#include "app/ask/AskNeighbours.h"
#include "app/ask/AskScreenshotting.h"
#include "app/state/AppStateEnums.h"
#include "app/state/AskDraftSession.h"
#include "ask/AskDeltaCoalescer.h"
#include "ask/AskDraftRequestBuilder.h"
#include "ask/AskScreenshotCapture.h"
#include "ask/AssistantTurnState.h"
#include "backend/TavrinAskDraft.h"
#include "foundation/EventLog.h"
#include "foundation/LogWriter.h"
#include "foundation/UserDefaults.h"
#include "foundation/Uuid.h"
#include "insertion/ContextCapture.h"
#include "insertion/PasteRecords.h"
#include "insertion/TextPasting.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"
#include "runtime/Task.h"

namespace tavrin::library {
class TranscriptionHistory;
}  // namespace tavrin::library

namespace tavrin::runtime {
template <class T>
class Completion;
}  // namespace tavrin::runtime

namespace tavrin::app {

class NetworkReachabilityMonitoring;

class Ask {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    // Where the account service's explanation is remembered.
    foundation::UserDefaults& defaults;
    AskAccount& account;
    // Whether the backend can be reached now; outlives this object.
    NetworkReachabilityMonitoring& reachability;
    AskNeighbours& neighbours;
    library::TranscriptionHistory& history;
    // The window lookup at the key press and the capture.
    std::shared_ptr<AskScreenshotting> screenshots;
    // None: a confirmed draft goes nowhere.
    std::shared_ptr<insertion::TextPasting> paster;
    foundation::LogWriter log;
  };
  explicit Ask(Services services);
  ~Ask();
  Ask(const Ask&) = delete;
  Ask& operator=(const Ask&) = delete;
  // The handle the screenshot prefetch holds: one sharing its owner's lifetime. Set once, before any turn.
  void setLifetime(std::weak_ptr<Ask> self) { self_ = std::move(self); }

  // The Ask shortcut's switch and the model Ask drafts with; stored by their setters.
  const runtime::Published<bool>& commandModeEnabled() const { return commandModeEnabled_; }
  const runtime::Published<CommandModeModelSource>& commandModeModelSource() const {
    return commandModeModelSource_;
  }
  void setCommandModeEnabled(bool enabled) { commandModeEnabled_ = enabled; }
  void setCommandModeModelSource(CommandModeModelSource source) { commandModeModelSource_ = source; }
  const runtime::Published<std::optional<ask::AssistantTurnAnswerState>>& assistantTurnAnswerState() const {
    return assistantTurnAnswerState_;
  }
  // The message of the card the user is looking at; the pill says which (viewAnswerMessage).
  const runtime::Published<std::optional<std::string>>& assistantTurnAnswerViewedMessageID() const {
    return assistantTurnAnswerViewedMessageID_;
  }
  const runtime::Published<std::optional<ask::AssistantTurnFollowUpState>>& assistantTurnFollowUpState()
      const {
    return assistantTurnFollowUpState_;
  }
  // The loading card's session id, until the turn's own card replaces it.
  const std::optional<std::string>& provisionalAskLoadingSessionID() const {
    return provisionalAskLoadingSessionID_;
  }
  // The focused field captured at the Ask key press, where a confirmed draft goes.
  const std::optional<insertion::PasteTarget>& assistantTextReviewPasteTarget() const {
    return assistantTextReviewPasteTarget_;
  }
  // The Ask turn in progress.
  const std::optional<AskDraftSession>& askDraftSession() const { return askDraftSession_; }

  // The pill shows the answer card of `messageID` (none: no answer card).
  void viewAnswerMessage(std::optional<std::string> messageID) {
    assistantTurnAnswerViewedMessageID_ = std::move(messageID);
  }

  // ---- The turn's cards as the capture flows move it (AskPresentation.cpp).
  // A follow-up capture listens under the answer shown; without an answer nothing changes.
  void beginFollowUp(ask::AssistantTurnFollowUpInputMode inputMode);
  // The follow-up's recording ended and is being transcribed.
  void moveFollowUpToTranscribing();
  // The follow-up ends without a turn: cancelled, too short, or no answer to follow.
  void endFollowUp() { assistantTurnFollowUpState_ = std::nullopt; }
  // A capture that is no follow-up closes the answer and its follow-up; the session stays.
  void closeAnswerAndFollowUp();
  // The loading card, the answer and the follow-up all leave the pill; the session stays.
  void closeAskSurfaces();

  // ---- The field a confirmed draft goes to, captured at the Ask key press.
  void setReviewPasteTarget(std::optional<insertion::PasteTarget> target) {
    assistantTextReviewPasteTarget_ = std::move(target);
  }
  void clearReviewPasteTarget() { assistantTextReviewPasteTarget_.reset(); }
  // The captured field, taken once: a plain Ask's text goes there and no draft will.
  std::optional<insertion::PasteTarget> takeReviewPasteTarget() {
    return std::exchange(assistantTextReviewPasteTarget_, std::nullopt);
  }
  // A turn's draft becomes the session; the field captured at the press goes with it.
  void adoptDraftSession(AskDraftSession session);
  // The session of the turn under way, updated (its history entry).
  void setDraftSession(AskDraftSession session) { askDraftSession_ = std::move(session); }

  // ---- The Ask switch and the account service (AskSwitch.cpp).
  // A changed switch, stored by its setter: the shortcut follows it; off ends an Ask capture.
  void applyAskEnabled(bool enabled);
  // Ends an Ask capture that is recording or transcribing when Ask is switched off.
  void endAskCaptureOnDisable();
  // Without an account service Ask cannot run: the first press (counted at its release, so
  // AltGr typing a character is none) says what it needs and where it is set, once, on a card
  // that leaves the keyboard where it is, and the Ask shortcut is not installed after that.
  void explainAskNeedsAccountService();
  // A press without an account service owes the explanation, said at its release; a cancel
  // (another key came: no Ask) withdraws it.
  void oweAccountServiceExplanation() { askAccountServiceExplanationOwed_ = true; }
  void withdrawAccountServiceExplanation() { askAccountServiceExplanationOwed_ = false; }
  bool askAccountServiceExplanationOwed() const { return askAccountServiceExplanationOwed_; }
  bool askShortcutOffForMissingAccountService() const;
  // Why Ask cannot run now (the switch, the account, the network), and the same as the
  // shortcut and the pill see it.
  CommandModeBlockReason commandModeAvailability() const;
  CommandModeAvailability currentCommandModeAvailability() const;

  // ---- The account's tokens (AskStreaming.cpp): runs `operation` with a token for `reason`;
  // after an authorization failure once more with a forced refresh ("<reason>_auth_retry"),
  // calling `beforeRetry` first.
  runtime::Task<> performWithAuthRetry(std::string reason, bool requireRecentValidation,
                                       std::function<runtime::Task<>(std::string accessToken)> operation,
                                       std::function<void()> beforeRetry = {});
  // The follow-up request of the Ask turn in progress, from the caller's turn data; none
  // without a turn.
  std::optional<backend::TavrinAskDraftRequest> buildAskDraftRequestIfPresent(
      std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
      ask::AskRequestSettings settings) const;

  // ---- The stream (AskStreaming.cpp). Throws TavrinAPIException (or what the stream client throws).
  runtime::Task<backend::TavrinAskDraftResponse> streamAskDraft(backend::TavrinAskDraftRequest request);
  // Applies the stream's text only while the card shown is the card of `turnID`.
  runtime::Task<> handleAskDraftStreamEvent(backend::TavrinAskDraftStreamEvent event,
                                            ask::AskDeltaCoalescer& coalescer, std::string turnID);
  // A stream is under way.
  bool isAskStreamOpen() const { return askStreamClose_ != nullptr; }
  // Ends the Ask stream under way, if any, with AskStreamStopped (closedByUser).
  void closeAskStream();

  // ---- The answer card (AskPresentation.cpp, Ask.cpp): the loading card at an Ask key's
  // release, the card of a new turn, and the one way an answer reaches the pill.
  void presentAskLoadingAtRelease(const CaptureIntent& intent);
  void presentAskAnswer(const backend::TavrinAskDraftRequest& request,
                        std::vector<ask::AssistantTurnAnswerMessage> earlierMessages,
                        std::string previousAnswerBody, bool missingScreenContext);
  void showAssistantAnswerInPill(ask::AssistantTurnAnswerState answer, bool keepFollowUp, bool markReady);
  // The loading card of a turn that ends before its stream goes with its session.
  void clearProvisionalAskLoading();
  // The answer card on screen is the card of that Ask turn.
  bool isShowingAskTurn(std::string_view turnID) const;
  void appendAskDraftDelta(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind);
  void applyAskDraftResponse(const std::string& text, const std::optional<std::string>& note,
                             backend::TavrinAskDraftKind kind);
  void clearAskSession();
  // The Ask key went down with no answer card shown: a session left from an earlier turn
  // (a failed insertion keeps it) must not become the new request's context.
  void clearLeftoverAskSession();

  // ---- The pill's Ask actions (AskPillActions.cpp). Closing the answer ends the turn behind
  // it: its recording, transcription or stream. The voice button records a follow-up.
  void dismissAssistantAnswer();
  void endAskTurnWithItsCard();
  void handleAskRewriteClick();

  // ---- Screenshots (AskScreenshots.cpp). The prefetch starts at the Ask key press; none
  // when no capture is wanted or allowed. The resolution never fails.
  struct AskScreenshotAttachmentResult {
    backend::TavrinAskDraftRequest request;
    // The request needs a screenshot and none was obtained.
    bool missingRequiredScreenshot = false;
    // Screen context was unavailable, and the request did not need it.
    bool missingScreenContext = false;
  };
  std::optional<ask::ScreenshotTask> prefetchAskScreenshot(
      const std::optional<cleanup::DictationContext>& context,
      insertion::ContextCapture::SelectionStatus status);
  runtime::Task<AskScreenshotAttachmentResult> resolveAskScreenshot(
      backend::TavrinAskDraftRequest request, std::optional<cleanup::DictationContext> context,
      std::optional<ask::ScreenshotTask> prefetchTask, CaptureIntent intent);
  // The context capture's lookup of the window an Ask screenshot is taken of.
  insertion::ContextCapture::ScreenshotTargetLookup askScreenshotTargetLookup() const;

  // ---- Confirmation (AskConfirmation.cpp): the chosen message's text (or `text`) goes into
  // the captured field; a success records the history entry and ends the session.
  void confirmAskDraft(std::optional<std::string> messageID, std::optional<std::string> text);

  // ---- The activity history (AskHistory.cpp): the turn's entry, made when a draft is first
  // shown and updated in place when it is confirmed; the entry's id, none for a blank text. A
  // new entry takes `newEntryID` when given (the turn's recording backup's), else a random one.
  std::optional<foundation::Uuid> recordAskHistoryEntry(
      const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
      std::optional<std::string> finalText = std::nullopt, std::optional<std::string> userText = std::nullopt,
      std::optional<backend::TavrinAskDraftKind> kind = std::nullopt,
      std::optional<foundation::Uuid> newEntryID = std::nullopt);

 private:
  friend struct AskTestKit;
  using Metadata = foundation::DiagnosticLog::Metadata;

  runtime::Published<bool> commandModeEnabled_{main_, true};
  runtime::Published<CommandModeModelSource> commandModeModelSource_{main_,
                                                                     CommandModeModelSource::commandSpecific};
  runtime::Published<std::optional<ask::AssistantTurnAnswerState>> assistantTurnAnswerState_{main_,
                                                                                             std::nullopt};
  runtime::Published<std::optional<std::string>> assistantTurnAnswerViewedMessageID_{main_, std::nullopt};
  runtime::Published<std::optional<ask::AssistantTurnFollowUpState>> assistantTurnFollowUpState_{
      main_, std::nullopt};
  std::optional<std::string> provisionalAskLoadingSessionID_;
  std::optional<insertion::PasteTarget> assistantTextReviewPasteTarget_;
  std::optional<AskDraftSession> askDraftSession_;
  bool askAccountServiceExplanationOwed_ = false;
  // The last stream value a message's answer text was given.
  std::uint64_t answerTextStreams_ = 0;

  foundation::UserDefaults& defaults_;
  AskAccount& account_;
  NetworkReachabilityMonitoring& reachability_;
  AskNeighbours& neighbours_;
  library::TranscriptionHistory& history_;
  std::shared_ptr<AskScreenshotting> screenshots_;
  std::shared_ptr<insertion::TextPasting> paster_;
  foundation::EventLog log_;
  std::weak_ptr<Ask> self_;
  // Resolved when the card of the Ask stream under way is closed; none without a stream.
  std::shared_ptr<runtime::Completion<void>> askStreamClose_;
};

}  // namespace tavrin::app
