// The Ask answer card's text: the card of a turn, the streamed text growing in it, the
// final answer replacing it, the session a turn's draft becomes, and the end of the Ask session.
#include "app/ask/Ask.h"

#include "runtime/Completion.h"

namespace tavrin::app {

Ask::Ask(Services services)
    : main_(services.main),
      defaults_(services.defaults),
      account_(services.account),
      reachability_(services.reachability),
      neighbours_(services.neighbours),
      history_(services.history),
      screenshots_(std::move(services.screenshots)),
      paster_(std::move(services.paster)),
      log_(std::move(services.log)) {}

Ask::~Ask() = default;

bool Ask::isShowingAskTurn(std::string_view turnID) const {
  const auto card = assistantTurnAnswerState_.get();
  return card && card->sessionID == turnID;
}

void Ask::appendAskDraftDelta(std::string_view text, std::optional<backend::TavrinAskDraftKind> kind) {
  auto card = assistantTurnAnswerState_.get();
  if (text.empty() || !card) return;
  card->body += text;
  if (!card->messages.empty()) {
    // The message holds the body too; a fragment is added, not the whole answer copied again.
    // A text that grows keeps its stream; one set anew starts another.
    auto& last = card->messages.back();
    if (last.assistantText.size() + text.size() == card->body.size()) {
      last.assistantText += text;
      if (!last.assistantTextStream) last.assistantTextStream = ++answerTextStreams_;
    } else {
      last.assistantText = card->body;
      last.assistantTextStream = ++answerTextStreams_;
    }
    if (kind) last.kind = *kind;
  }
  card->speechText.reset();
  assistantTurnAnswerState_ = std::move(card);
}

void Ask::applyAskDraftResponse(const std::string& text, const std::optional<std::string>& note,
                                backend::TavrinAskDraftKind kind) {
  auto card = assistantTurnAnswerState_.get();
  if (!card) return;
  card->body = text;
  if (!card->messages.empty()) {
    auto& last = card->messages.back();
    last.assistantText = text;
    last.assistantTextStream.reset();
    if (note) last.assistantNote = note;
    last.kind = kind;
  }
  card->speechText.reset();
  assistantTurnAnswerState_ = std::move(card);
}

void Ask::clearAskSession() {
  provisionalAskLoadingSessionID_.reset();
  assistantTurnAnswerState_ = std::nullopt;
  assistantTurnAnswerViewedMessageID_ = std::nullopt;
  assistantTurnFollowUpState_ = std::nullopt;
  askDraftSession_.reset();
}

void Ask::adoptDraftSession(AskDraftSession session) {
  askDraftSession_ = std::move(session);
  assistantTextReviewPasteTarget_.reset();
}

std::optional<backend::TavrinAskDraftRequest> Ask::buildAskDraftRequestIfPresent(
    std::string utterance, std::vector<backend::TavrinAskDraftVersion> previousDrafts,
    ask::AskRequestSettings settings) const {
  if (!askDraftSession_) return std::nullopt;
  return ask::makeAskDraftPayload(std::move(utterance), askDraftSession_->initialRequest,
                                  std::move(previousDrafts), std::move(settings));
}

void Ask::clearLeftoverAskSession() {
  if (askDraftSession_ && !assistantTurnAnswerState_.get()) clearAskSession();
}

}  // namespace tavrin::app
