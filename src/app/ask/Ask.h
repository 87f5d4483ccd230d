#pragma once
// Ask: whether it is on and which model it uses, the answer card and the follow-up state the
// pill shows, the Ask turn in progress (its draft session), the loading card of a turn still
// being transcribed, the field a confirmed draft goes to, the turn's compose-draft stream into
// the card and the turn's entry in the activity history. It takes its tokens from the account
// (AskAccount). The capture flows still write the turn's fields as they start, hand off and
// end a turn. Main executor only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ask/AskAccount.h"
#include "app/state/AppStateEnums.h"
#include "app/state/AskDraftSession.h"
#include "ask/AskDeltaCoalescer.h"
#include "ask/AssistantTurnState.h"
#include "backend/TavrinAskDraft.h"
#include "foundation/Uuid.h"
#include "insertion/PasteRecords.h"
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

class Ask {
  runtime::RunLoop& main_;

 public:
  Ask(runtime::RunLoop& main, AskAccount& account, library::TranscriptionHistory& history);
  ~Ask();
  Ask(const Ask&) = delete;
  Ask& operator=(const Ask&) = delete;

  // The Ask shortcut's switch and the model Ask drafts with; stored by their setters.
  runtime::Published<bool> commandModeEnabled{main_, true};
  runtime::Published<CommandModeModelSource> commandModeModelSource{main_,
                                                                    CommandModeModelSource::commandSpecific};
  runtime::Published<std::optional<ask::AssistantTurnAnswerState>> assistantTurnAnswerState{main_,
                                                                                            std::nullopt};
  // Set by the pill: the message of the card the user is looking at.
  runtime::Published<std::optional<std::string>> assistantTurnAnswerViewedMessageID{main_, std::nullopt};
  runtime::Published<std::optional<ask::AssistantTurnFollowUpState>> assistantTurnFollowUpState{main_,
                                                                                                std::nullopt};
  // The loading card's session id, until the turn's own card replaces it.
  std::optional<std::string> provisionalAskLoadingSessionID;
  // The focused field captured at the Ask key press, where a confirmed draft goes.
  std::optional<insertion::PasteTarget> assistantTextReviewPasteTarget;
  // The Ask turn in progress.
  std::optional<AskDraftSession> askDraftSession;

  // ---- The stream (AskStreaming.cpp). Throws TavrinAPIException (or what the stream client throws).
  runtime::Task<backend::TavrinAskDraftResponse> streamAskDraft(backend::TavrinAskDraftRequest request);
  // Applies the stream's text only while the card shown is the card of `turnID`.
  runtime::Task<> handleAskDraftStreamEvent(backend::TavrinAskDraftStreamEvent event,
                                            ask::AskDeltaCoalescer& coalescer, std::string turnID);
  // A stream is under way.
  bool isAskStreamOpen() const { return askStreamClose_ != nullptr; }
  // Ends the Ask stream under way, if any, with AskStreamStopped (closedByUser).
  void closeAskStream();

  // ---- The answer card (AskPresentation.cpp).
  // The answer card on screen is the card of that Ask turn.
  bool isShowingAskTurn(std::string_view turnID) const;
  void appendAskDraftDelta(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind);
  void applyAskDraftResponse(const std::string& text, const std::optional<std::string>& note,
                             backend::TavrinAskDraftKind kind);
  void clearAskSession();
  // The Ask key went down with no answer card shown: a session left from an earlier turn
  // (a failed insertion keeps it) must not become the new request's context.
  void clearLeftoverAskSession();

  // ---- The activity history (AskHistory.cpp): the turn's entry, made when a draft is first
  // shown and updated in place when it is confirmed; the entry's id, none for a blank text.
  std::optional<foundation::Uuid> recordAskHistoryEntry(
      const AskDraftSession& session, const std::vector<ask::AssistantTurnAnswerMessage>& messages,
      std::optional<std::string> finalText = std::nullopt, std::optional<std::string> userText = std::nullopt,
      std::optional<backend::TavrinAskDraftKind> kind = std::nullopt);

 private:
  AskAccount& account_;
  library::TranscriptionHistory& history_;
  // Resolved when the card of the Ask stream under way is closed; none without a stream.
  std::shared_ptr<runtime::Completion<void>> askStreamClose_;
};

}  // namespace tavrin::app
