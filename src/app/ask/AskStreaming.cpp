// One Ask request streamed to the backend: a token, the compose-draft stream with its text
// batched into the answer card, one more attempt after an authorization failure, and the
// debug bundle of a finished turn. The retry helper is shared with the instruction calls.
#include "app/AppState.h"
#include "backend/TavrinAPIError.h"

namespace tavrin::app {

namespace {

// One stream attempt, with its own coalescer so a retry starts with an immediate first flush.
runtime::Task<> runAskStreamAttempt(AppState& state, std::shared_ptr<backend::TavrinCloudClient> client,
                                    backend::TavrinAskDraftRequest request, std::string accessToken,
                                    std::shared_ptr<std::optional<backend::TavrinAskDraftResponse>> out) {
  const runtime::Clock& clock = state.mainExecutor().clock();
  auto coalescer = std::make_shared<ask::AskDeltaCoalescer>(
      [&clock] { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); });
  auto turnID = request.turnId;
  auto stream = client->streamAskDraft(
      std::move(request), std::move(accessToken),
      [&state, coalescer, turnID = std::move(turnID)](backend::TavrinAskDraftStreamEvent event) {
        return state.handleAskDraftStreamEvent(std::move(event), *coalescer, turnID);
      });
  *out = co_await stream;
}

}  // namespace

runtime::Task<> AppState::performWithAuthRetry(
    std::string reason, bool requireRecentValidation,
    std::function<runtime::Task<>(std::string accessToken)> operation, std::function<void()> beforeRetry) {
  auto first = validBackendSession(reason, false, requireRecentValidation);
  const auto token = co_await first;
  if (!token) throw backend::TavrinAPIException(backend::TavrinAPIError::missingSession());
  std::exception_ptr firstError;
  try {
    auto attempt = operation(*token);
    co_await attempt;
    co_return;
  } catch (...) {
    firstError = std::current_exception();
  }
  if (!isUnauthorizedAPIError(firstError)) std::rethrow_exception(firstError);
  auto second = validBackendSession(reason + "_auth_retry", true, requireRecentValidation);
  const auto retryToken = co_await second;
  if (!retryToken) std::rethrow_exception(firstError);
  if (beforeRetry) beforeRetry();
  auto retry = operation(*retryToken);
  co_await retry;
}

runtime::Task<backend::TavrinAskDraftResponse> AppState::streamAskDraft(
    backend::TavrinAskDraftRequest request) {
  auto client = tavrinCloudClient_;
  if (!client) throw backend::TavrinAPIException(backend::TavrinAPIError::notConfigured());
  auto response = std::make_shared<std::optional<backend::TavrinAskDraftResponse>>();
  // What the first attempt showed must not stay above the retry's text.
  auto backToTurnStart = [this, turnID = request.turnId] {
    if (!isShowingAskTurn(turnID)) return;
    auto card = assistantTurnAnswerState.get();
    card->body.clear();
    if (!card->messages.empty()) card->messages.back().assistantText.clear();
    assistantTurnAnswerState = std::move(card);
  };
  // Named first: the retry helper copies them into its frame from lvalues.
  std::function<runtime::Task<>(std::string)> attempt = [this, client, request, response](std::string token) {
    return runAskStreamAttempt(*this, client, request, std::move(token), response);
  };
  std::function<void()> beforeRetry = backToTurnStart;
  auto run = performWithAuthRetry("managed_cloud_compose_draft_stream", true, attempt, beforeRetry);
  co_await run;
  co_return std::move(**response);
}

bool AppState::isShowingAskTurn(std::string_view turnID) const {
  const auto card = assistantTurnAnswerState.get();
  return card && card->sessionID == turnID;
}

// A stream may outlive its card: after a dismissal a newer turn's card can be on screen, and
// this stream's text must not land in it.
runtime::Task<> AppState::handleAskDraftStreamEvent(backend::TavrinAskDraftStreamEvent event,
                                                    ask::AskDeltaCoalescer& coalescer, std::string turnID) {
  const bool ownCard = isShowingAskTurn(turnID);
  if (const auto* delta = std::get_if<backend::TavrinAskDraftStreamEvent::DraftDelta>(&event.event)) {
    if (auto released = coalescer.append(delta->text, delta->kind); released && ownCard)
      appendAskDraftDelta(released->text, released->kind);
    co_return;
  }
  auto released = coalescer.flush(coalescer.now());
  if (!ownCard) co_return;
  if (released) appendAskDraftDelta(released->text, released->kind);
  if (const auto* final = std::get_if<backend::TavrinAskDraftStreamEvent::Response>(&event.event)) {
    const auto& response = final->response;
    if (response.outcome == backend::TavrinAskDraftOutcome::success)
      applyAskDraftResponse(response.text, response.assistantNote, response.kind);
  }
}

void AppState::saveAskDebugBundle(const backend::TavrinAskDraftRequest& request, std::string rawTranscript,
                                  std::string sanitizedTranscript, std::string effectiveCommandInput,
                                  std::optional<backend::TavrinAskDraftResponse> response,
                                  std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error,
                                  std::optional<double> latencyMs, const CaptureIntent& intent) {
  if (!askDiagnosticsSaveDebugBundlesEnabled.get()) return;
  ask::AskDebugBundleStore::BundleInput input{request,
                                              std::move(rawTranscript),
                                              std::move(sanitizedTranscript),
                                              std::move(effectiveCommandInput),
                                              intent.diagnosticsMetadata(),
                                              std::move(response),
                                              std::move(error),
                                              latencyMs};
  try {
    const auto folder =
        ask::AskDebugBundleStore::writeBundle(input, askDebugBundlesFolder(), main_.clock().now());
    const bool upload = request.diagnostics && request.diagnostics->uploadDebugTrace.value_or(false);
    logInfo("compose.diagnostics.bundle_saved", "Ask debug bundle saved", "compose",
            {{"turnID", request.turnId},
             {"path", folder.string()},
             {"braintrustUploadRequested", upload ? "true" : "false"}});
  } catch (const std::exception& e) {
    logWarning("compose.diagnostics.bundle_save_failed", "Ask debug bundle save failed", "compose",
               {{"turnID", request.turnId}, {"error", e.what()}});
  }
}

}  // namespace tavrin::app
