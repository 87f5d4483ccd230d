// One Ask request streamed to the backend: a token, the compose-draft stream with its text
// batched into the answer card, one more attempt after an authorization failure, the
// stream's bounds (a total deadline, the largest answer, the card closed). The retry helper (AskAccount.h) is
// shared with the instruction calls and the cloud formatting.
#include "app/ask/Ask.h"
#include "app/ask/AskAccount.h"
#include "ask/AskStreamStop.h"
#include "backend/TavrinAPIError.h"
#include "foundation/UnicodeText.h"
#include "runtime/Completion.h"
#include "runtime/Race.h"

namespace tavrin::app {

namespace {

using ask::AskStreamStop;
using ask::AskStreamStopped;

// What a model sends is cleaned before a card shows it or a field receives it.
void withoutUnsafeControls(backend::TavrinAskDraftResponse& response) {
  response.text = foundation::withoutUnsafeControls(response.text);
  if (response.assistantNote)
    response.assistantNote = foundation::withoutUnsafeControls(*response.assistantNote);
}

void withoutUnsafeControls(backend::TavrinAskDraftStreamEvent& event) {
  if (auto* delta = std::get_if<backend::TavrinAskDraftStreamEvent::DraftDelta>(&event.event))
    delta->text = foundation::withoutUnsafeControls(delta->text);
  else if (auto* final = std::get_if<backend::TavrinAskDraftStreamEvent::Response>(&event.event))
    withoutUnsafeControls(final->response);
}

// One attempt's coalescer (a retry starts with an immediate first flush) and the answer text
// it has received.
struct AskStreamAttempt {
  explicit AskStreamAttempt(const runtime::Clock& clock)
      : coalescer(
            [&clock] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }) {}

  // An answer past the bound ends the stream here, before the card copies it.
  void count(const backend::TavrinAskDraftStreamEvent& event) {
    if (const auto* delta = std::get_if<backend::TavrinAskDraftStreamEvent::DraftDelta>(&event.event))
      answerBytes += delta->text.size();
    else if (const auto* final = std::get_if<backend::TavrinAskDraftStreamEvent::Response>(&event.event))
      answerBytes = final->response.text.size();
    if (answerBytes > ask::kAskAnswerMaxBytes) throw AskStreamStopped(AskStreamStop::answerTooLong);
  }

  ask::AskDeltaCoalescer coalescer;
  std::size_t answerBytes = 0;
};

runtime::Task<> runAskStreamAttempt(Ask& ask, const runtime::Clock& clock,
                                    std::shared_ptr<backend::TavrinCloudClient> client,
                                    backend::TavrinAskDraftRequest request, std::string accessToken,
                                    std::shared_ptr<std::optional<backend::TavrinAskDraftResponse>> out) {
  auto attempt = std::make_shared<AskStreamAttempt>(clock);
  auto turnID = request.turnId;
  auto stream = client->streamAskDraft(
      std::move(request), std::move(accessToken),
      [&ask, attempt, turnID = std::move(turnID)](backend::TavrinAskDraftStreamEvent event) {
        attempt->count(event);
        withoutUnsafeControls(event);
        return ask.handleAskDraftStreamEvent(std::move(event), attempt->coalescer, turnID);
      });
  *out = co_await stream;
}

// Ends the race when the card is closed.
runtime::Task<> endWhenAskCardCloses(runtime::Completion<void> closed) {
  co_await closed;
  throw AskStreamStopped(AskStreamStop::closedByUser);
}

}  // namespace

runtime::Task<> Ask::performWithAuthRetry(std::string reason, bool requireRecentValidation,
                                          std::function<runtime::Task<>(std::string accessToken)> operation,
                                          std::function<void()> beforeRetry) {
  return app::performWithAuthRetry(account_, std::move(reason), requireRecentValidation, std::move(operation),
                                   std::move(beforeRetry));
}

runtime::Task<backend::TavrinAskDraftResponse> Ask::streamAskDraft(backend::TavrinAskDraftRequest request) {
  auto client = account_.tavrinCloudClient();
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto response = std::make_shared<std::optional<backend::TavrinAskDraftResponse>>();
  // What the first attempt showed must not stay above the retry's text.
  auto backToTurnStart = [this, turnID = request.turnId] {
    if (!isShowingAskTurn(turnID)) return;
    auto card = assistantTurnAnswerState_.get();
    card->body.clear();
    if (!card->messages.empty()) {
      card->messages.back().assistantText.clear();
      card->messages.back().assistantTextStream.reset();
    }
    assistantTurnAnswerState_ = std::move(card);
  };
  // Named first: the retry helper copies them into its frame from lvalues.
  std::function<runtime::Task<>(std::string)> attempt = [this, client, request, response](std::string token) {
    return runAskStreamAttempt(*this, main_.clock(), client, request, std::move(token), response);
  };
  std::function<void()> beforeRetry = backToTurnStart;
  auto run = performWithAuthRetry("managed_cloud_compose_draft_stream", true, attempt, beforeRetry);
  const auto closed = std::make_shared<runtime::Completion<void>>();
  askStreamClose_ = closed;
  auto bounded = runtime::withTimeout(ask::kAskStreamDeadline,
                                      runtime::race(std::move(run), endWhenAskCardCloses(*closed)));
  std::exception_ptr failure;
  try {
    co_await bounded;
  } catch (const runtime::TimeoutError&) {
    failure = std::make_exception_ptr(AskStreamStopped(AskStreamStop::deadlineReached));
  } catch (...) {
    failure = std::current_exception();
  }
  if (askStreamClose_ == closed) askStreamClose_.reset();
  if (failure) std::rethrow_exception(failure);
  withoutUnsafeControls(**response);
  co_return std::move(**response);
}

void Ask::closeAskStream() {
  if (!askStreamClose_) return;
  askStreamClose_->resolve();
  askStreamClose_.reset();
}

// A stream may outlive its card: after a dismissal a newer turn's card can be on screen, and
// this stream's text must not land in it.
runtime::Task<> Ask::handleAskDraftStreamEvent(backend::TavrinAskDraftStreamEvent event,
                                               ask::AskDeltaCoalescer& coalescer, std::string turnID) {
  // The card is looked at only when text is released: a look copies the whole answer.
  if (const auto* delta = std::get_if<backend::TavrinAskDraftStreamEvent::DraftDelta>(&event.event)) {
    if (auto released = coalescer.append(delta->text, delta->kind); released && isShowingAskTurn(turnID))
      appendAskDraftDelta(released->text, released->kind);
    co_return;
  }
  auto released = coalescer.flush(coalescer.now());
  if (!isShowingAskTurn(turnID)) co_return;
  if (released) appendAskDraftDelta(released->text, released->kind);
  if (const auto* final = std::get_if<backend::TavrinAskDraftStreamEvent::Response>(&event.event)) {
    const auto& response = final->response;
    if (response.outcome == backend::TavrinAskDraftOutcome::success)
      applyAskDraftResponse(response.text, response.assistantNote, response.kind);
  }
}

}  // namespace tavrin::app
