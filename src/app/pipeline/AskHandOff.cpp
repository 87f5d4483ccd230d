// The Ask turn of a command-mode utterance no command snippet matched: the compose-draft
// request (a new turn or a follow-up to the answer on screen), the screenshot step, the
// pending card and the stream, then the draft presented, or the notice of a turn that
// needed screen context, was not supported or failed. The turn ends the run.
//
// Only the run of the current capture touches what captures share (state, pill, Ask
// fields, capture state): a run overtaken before the hand-off sends nothing, and one
// overtaken while it awaited drops its result, keeping only what is its own (backup,
// events, debug bundle).
#include "app/ask/Ask.h"
#include "app/ask/AskCards.h"
#include "app/ask/AskDiagnostics.h"
#include "app/formatting/Formatting.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "app/state/CloudNotices.h"
#include "ask/AskDraftRequestBuilder.h"
#include "ask/AskHistoryRecord.h"
#include "ask/AskStreamStop.h"
#include "ask/LocalTime.h"
#include "backend/TavrinAPIError.h"
#include "cleanup/TranscriptSanitizer.h"
#include "foundation/UnicodeText.h"

namespace tavrin::app {

namespace {

using AskMetadata = foundation::DiagnosticLog::Metadata;
using AskMessages = std::vector<ask::AssistantTurnAnswerMessage>;

std::string askTurnLength(std::string_view text) { return std::to_string(foundation::graphemeCount(text)); }
std::string askTurnFlag(bool value) { return value ? "true" : "false"; }

template <class Enum>
std::string askTurnWireOrNil(const std::optional<Enum>& value) {
  return value ? std::string(foundation::wireValue(*value)) : std::string("nil");
}

// The answers on screen as the previous drafts of a follow-up.
std::vector<backend::TavrinAskDraftVersion> askTurnDraftVersions(const AskMessages& messages) {
  std::vector<backend::TavrinAskDraftVersion> versions;
  versions.reserve(messages.size());
  for (const auto& message : messages)
    versions.push_back({message.id, message.userText, message.assistantText, message.kind, std::nullopt});
  return versions;
}

// The earlier messages and this turn's answer, cut to the last seven.
AskMessages appendAskAnswerMessage(const backend::TavrinAskDraftRequest& request,
                                   const backend::TavrinAskDraftResponse& response, AskMessages earlier,
                                   bool missingScreenContext) {
  auto message = askTurnMessage(request, missingScreenContext);
  message.assistantText = response.text;
  message.assistantNote = response.assistantNote;
  message.kind = response.kind;
  earlier.push_back(std::move(message));
  return keepNewestAskMessages(std::move(earlier));
}

// The screenshot keys of the request's context.
AskMetadata askTurnScreenshotKeys(const backend::TavrinAskDraftRequest& request) {
  const auto* shot = request.context && request.context->screenshot ? &*request.context->screenshot : nullptr;
  return {{"screenshotCaptured", askTurnFlag(shot != nullptr)},
          {"screenshotMode", shot ? shot->captureMode : std::string("nil")},
          {"screenshotBase64Chars", std::to_string(shot ? shot->base64Data.size() : 0)},
          {"screenshotBytes", std::to_string(shot ? shot->byteCount : 0)},
          {"screenshotWidth", std::to_string(shot ? shot->width : 0)},
          {"screenshotHeight", std::to_string(shot ? shot->height : 0)}};
}

std::string askTurnSelectionLength(const std::optional<std::int64_t>& value,
                                   const std::optional<std::string>& text) {
  if (value) return std::to_string(*value);
  return text ? askTurnLength(*text) : "0";
}

AskMetadata askTurnPreparedKeys(const backend::TavrinAskDraftRequest& request, const CaptureIntent& intent,
                                std::size_t previousDraftCount) {
  const auto& context = request.context;
  const auto selected = context ? context->selectedText : std::nullopt;
  AskMetadata metadata{
      {"turnID", request.turnId},
      {"utteranceLength", askTurnLength(request.utterance)},
      {"selectionStatus", std::string(ask::selectionStatusRawValue(intent.selectionStatus))},
      {"requestSelectionStatus", askTurnWireOrNil(context ? context->selectionStatus : std::nullopt)},
      {"selectedTextPresent", askTurnFlag(selected && !selected->empty())},
      {"selectedTextOriginalLength",
       context ? askTurnSelectionLength(context->selectedTextOriginalLength, selected) : "0"},
      {"selectedTextIncludedLength",
       context ? askTurnSelectionLength(context->selectedTextIncludedLength, selected) : "0"},
      {"focusedFieldTextLength",
       context && context->focusedFieldText ? askTurnLength(*context->focusedFieldText) : "0"},
      {"previousDraftCount", std::to_string(previousDraftCount)},
      {"enabledToolCount", "0"},
      {"managedCloud", "true"}};
  for (const auto& [key, value] : askTurnScreenshotKeys(request)) metadata[key] = value;
  return metadata;
}

bool askTurnHasScreenshotTarget(const CaptureIntent& intent) {
  return intent.dictationContext && intent.dictationContext->screenshotTarget.has_value();
}

std::optional<ask::AskStreamStop> askTurnStreamStop(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ask::AskStreamStopped& stopped) {
    return stopped.reason();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<backend::TavrinAPIError> askTurnAPIError(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const backend::TavrinAPIException& exception) {
    return exception.error();
  } catch (...) {
    return std::nullopt;
  }
}

PillErrorState askTurnFailureNotice(const std::exception_ptr& failure,
                                    const std::optional<backend::TavrinAPIError>& apiError) {
  if (apiError) return cloudAIErrorNotice(*apiError);
  const auto stop = askTurnStreamStop(failure);
  if (stop == ask::AskStreamStop::deadlineReached) return pill_errors::askAnswerTimedOut();
  if (stop == ask::AskStreamStop::answerTooLong) return pill_errors::askAnswerTooLong();
  return pill_errors::askDraftUnavailable();
}

// One turn's values, from the hand-off to its end.
struct AskTurn {
  DictationPipeline& app;
  std::optional<std::string> backupID;
  CaptureIntent intent;
  std::uint64_t epoch;
  std::string rawTranscript;
  std::int64_t sttLatencyMs;
  std::size_t sampleCount;
  runtime::MonotonicTime startedAt;

  bool isCurrent() const { return epoch == app.neighbours().captureEpoch(); }
  double latencyMs() const {
    return std::chrono::duration<double, std::milli>(app.mainExecutor().clock().monotonicNow() - startedAt)
        .count();
  }
  AskMetadata withCapture(AskMetadata metadata) const {
    return app.captureDiagnosticsMetadata(std::move(metadata), intent);
  }
  AskMetadata transcriptKeys() const {
    return {{"rawTranscript", rawTranscript}, {"rawTranscriptLength", askTurnLength(rawTranscript)}};
  }
  void removeBackup() const { app.removeRecordingBackup(backupID); }
  // The turn's record (`recordID`) was just added to the history or updated in it: its backup
  // goes once the file holds it; a turn that made no record has nothing to wait for.
  void releaseBackup(const std::optional<foundation::Uuid>& recordID) const {
    if (!backupID) return;
    if (recordID) {
      app.neighbours().releaseRecordingBackup(*backupID, *recordID);
    } else {
      removeBackup();
    }
  }
  void saveBundle(const backend::TavrinAskDraftRequest& request,
                  std::optional<backend::TavrinAskDraftResponse> response,
                  std::optional<ask::AskDebugBundleStore::ErrorSnapshot> error) const {
    app.neighbours().saveAskDebugBundle(request, rawTranscript,
                                        cleanup::TranscriptSanitizer::sanitize(rawTranscript), rawTranscript,
                                        std::move(response), std::move(error), latencyMs(), intent);
  }
  // The capture ends: ready, the capture state reset and the idle timers armed.
  void endCapture() const {
    app.neighbours().resetCaptureState(false, true);
    app.neighbours().schedulePostCaptureIdleTimers();
  }
  // A newer capture or the watchdog took over while this turn waited: its result is dropped.
  void dropStale(std::string_view step) const {
    removeBackup();
    app.log().warning("compose.handoff.stale", "Dropped an Ask turn a newer capture overtook", "compose",
                      withCapture({{"step", std::string(step)}}));
  }
};

// What every request of the turn takes from the app state besides the capture.
ask::AskRequestSettings askTurnRequestSettings(const DictationPipeline& app) {
  ask::AskRequestSettings settings;
  settings.turnId = foundation::Uuid::random(foundation::SystemRandomSource::shared()).uuidString();
  settings.vocabulary = ask::askVocabulary(app.neighbours().dictionaryBoostingEnabled(),
                                           app.neighbours().dictationVocabularyEntries());
  settings.hasCapturedPasteTarget =
      app.ask().assistantTextReviewPasteTarget().has_value() ||
      (app.ask().askDraftSession() && app.ask().askDraftSession()->pasteTarget.has_value());
  settings.diagnostics = app.neighbours().askDraftDiagnostics();
  auto local = ask::currentLocalTime(app.mainExecutor().clock().now());
  settings.timeZone = std::move(local.timeZone);
  settings.currentDateTime = std::move(local.dateTime);
  return settings;
}

void stopAskTurnForMissingScreenContext(const AskTurn& turn, const backend::TavrinAskDraftRequest& request) {
  auto& app = turn.app;
  turn.saveBundle(request, std::nullopt,
                  ask::AskDebugBundleStore::ErrorSnapshot{"Required screen context was unavailable."});
  turn.removeBackup();
  app.neighbours().cancelTranscriptionWatchdog();
  app.neighbours().setReady();
  app.ask().clearAskSession();
  app.pillPresenter().presentPillError(pill_errors::askScreenContextUnavailable());
  app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::command);
  const auto& context = turn.intent.dictationContext;
  const auto selected = context ? context->selectedText : std::nullopt;
  AskMetadata metadata{
      {"turnID", request.turnId},
      {"appCategory", context ? std::string(cleanup::rawValue(context->appCategory)) : "nil"},
      {"screenshotTargetPresent", askTurnFlag(askTurnHasScreenshotTarget(turn.intent))},
      {"selectionStatus", std::string(ask::selectionStatusRawValue(turn.intent.selectionStatus))},
      {"selectedTextPresent", askTurnFlag(selected && !selected->empty())},
      {"managedCloud", "true"}};
  for (const auto& [key, value] : turn.transcriptKeys()) metadata[key] = value;
  app.log().warning("compose.screenshot.required_missing",
                    "Blocked Ask draft because required screen context was unavailable", "compose",
                    turn.withCapture(std::move(metadata)));
  turn.endCapture();
}

void endAskTurnUnsupported(const AskTurn& turn, const backend::TavrinAskDraftRequest& request,
                           const backend::TavrinAskDraftResponse& response, double latencyMs) {
  auto& app = turn.app;
  app.ask().clearAskSession();
  app.pillPresenter().presentPillError(pill_errors::askUnsupported());
  app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::command);
  std::string issueCodes;
  for (std::size_t i = 0; i < response.issues.size(); ++i)
    issueCodes += (i ? "," : "") + response.issues[i].code;
  AskMetadata metadata{
      {"turnID", request.turnId},
      {"outcome", std::string(foundation::wireValue(response.outcome))},
      {"reason", response.reason},
      {"issueCodes", issueCodes},
      {"assistantNotePresent", askTurnFlag(response.assistantNote && !response.assistantNote->empty())},
      {"assistantNoteLength", response.assistantNote ? askTurnLength(*response.assistantNote) : "0"},
      {"llmLatencyMs", pipelineNumberText("%.0f", latencyMs)},
      {"managedCloud", "true"}};
  for (const auto& [key, value] : turn.transcriptKeys()) metadata[key] = value;
  app.log().info("compose.draft.unsupported", "Ask marked the request unsupported", "compose",
                 turn.withCapture(std::move(metadata)));
  turn.endCapture();
}

void endAskTurnFailed(const AskTurn& turn, const backend::TavrinAskDraftRequest& request,
                      const std::exception_ptr& failure) {
  auto& app = turn.app;
  const double latencyMs = turn.latencyMs();
  const auto apiError = askTurnAPIError(failure);
  ask::AskDebugBundleStore::ErrorSnapshot snapshot{apiError ? apiError->errorDescription()
                                                            : pipelineErrorDescription(failure)};
  if (apiError) {
    if (const auto code = apiError->cloudErrorCode())
      snapshot.cloudErrorCode = std::string(foundation::wireValue(*code));
    if (const auto failureClass = apiError->failureClass())
      snapshot.failureClass = std::string(foundation::wireValue(*failureClass));
    snapshot.requestID = apiError->requestID();
  }
  turn.saveBundle(request, std::nullopt, snapshot);
  turn.removeBackup();
  app.neighbours().cancelTranscriptionWatchdog();
  app.neighbours().setReady();
  // The notice replaces the pending card; the Ask session stays for a follow-up.
  app.pillPresenter().presentPillError(askTurnFailureNotice(failure, apiError));
  AskMetadata metadata = turn.transcriptKeys();
  metadata["error"] = snapshot.message;
  metadata["llmLatencyMs"] = pipelineNumberText("%.0f", latencyMs);
  metadata["managedCloud"] = "true";
  if (apiError) {
    metadata["cloudErrorCode"] = snapshot.cloudErrorCode.value_or("nil");
    metadata["failureClass"] = snapshot.failureClass.value_or("nil");
    metadata["rateLimitReason"] = askTurnWireOrNil(apiError->rateLimitReason());
    metadata["requestID"] = snapshot.requestID.value_or("nil");
    app.log().warning("compose.draft.failed", "Managed Ask draft failed", "compose",
                      turn.withCapture(metadata));
    if (!apiError->isRateLimited())
      app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::command);
  } else {
    app.formatting().recordFormattingFailure(false, Formatting::FormattingFailureKind::command);
    app.log().warning("compose.draft.failed", "Managed Ask draft failed", "compose",
                      turn.withCapture(metadata));
  }
  turn.endCapture();
}

void presentAskTurnDraft(const AskTurn& turn, const std::optional<AskDraftSession>& sessionCopy,
                         const backend::TavrinAskDraftRequest& request,
                         const backend::TavrinAskDraftResponse& response, AskMessages earlier,
                         bool missingScreenContext, double latencyMs) {
  auto& app = turn.app;
  auto messages = appendAskAnswerMessage(request, response, std::move(earlier), missingScreenContext);
  AskDraftSession session;
  session.initialRequest = sessionCopy ? sessionCopy->initialRequest : request;
  session.response = response;
  session.operation = sessionCopy ? sessionCopy->operation : response.operation;
  session.pasteTarget = sessionCopy && sessionCopy->pasteTarget ? sessionCopy->pasteTarget
                                                                : app.ask().assistantTextReviewPasteTarget();
  const auto& context = turn.intent.dictationContext;
  session.appCategory = sessionCopy && sessionCopy->appCategory
                            ? sessionCopy->appCategory
                            : (context ? std::optional(context->appCategory) : std::nullopt);
  session.appBundleID = sessionCopy && sessionCopy->appBundleID
                            ? sessionCopy->appBundleID
                            : (request.context ? request.context->appBundleId : std::nullopt);
  session.captureDurationSeconds = static_cast<double>(turn.sampleCount) / 16000.0;
  session.rawTranscript = turn.rawTranscript;
  session.sttEngine = "Parakeet v3";
  session.sttLatencyMs = turn.sttLatencyMs;
  session.formatterLatencyMs = latencyMs;
  session.historyEntryID = sessionCopy ? sessionCopy->historyEntryID : std::nullopt;
  app.ask().adoptDraftSession(session);
  app.formatting().recordFormattingFailure(true, Formatting::FormattingFailureKind::command);

  auto answer = makeAskCard(sessionCopy ? sessionCopy->initialRequest.turnId : request.turnId, messages);
  answer.body = response.text;
  const auto sessionID = answer.sessionID;
  app.neighbours().showAssistantAnswerInPill(std::move(answer), false, false);
  // A new turn's record takes its backup's identifier: a launch after a kill before the
  // backup's removal then knows the question as dealt with.
  session.historyEntryID = app.neighbours().recordAskHistoryEntry(
      session, messages, turn.backupID ? foundation::Uuid::parse(*turn.backupID) : std::nullopt);
  turn.releaseBackup(session.historyEntryID);
  app.ask().setDraftSession(session);

  AskMetadata metadata{
      {"turnID", sessionID},
      {"operation", std::string(foundation::wireValue(session.operation))},
      {"kind", std::string(foundation::wireValue(response.kind.value))},
      {"reason", response.reason},
      {"assistantNotePresent", askTurnFlag(response.assistantNote && !response.assistantNote->empty())},
      {"assistantNoteLength", response.assistantNote ? askTurnLength(*response.assistantNote) : "0"},
      {"llmLatencyMs", pipelineNumberText("%.0f", latencyMs)},
      {"outputLength", askTurnLength(response.text)},
      {"draftVersionCount", std::to_string(messages.size())},
      {"model", response.model.value_or("nil")},
      {"providerProfile", response.providerProfile.value_or("nil")},
      {"managedCloud", "true"}};
  for (const auto& [key, value] : turn.transcriptKeys()) metadata[key] = value;
  app.log().info("compose.draft.presented", "Presented Ask draft", "compose",
                 turn.withCapture(std::move(metadata)));
  turn.endCapture();
}

}  // namespace

runtime::Task<> DictationPipeline::handOffCommandToAsk(const PipelineRun& run, std::string rawTranscript) {
  const AskTurn turn{*this,
                     run.backupID,
                     run.intent,
                     run.epoch,
                     std::move(rawTranscript),
                     run.sttElapsedMs,
                     run.samples.size(),
                     main_.clock().monotonicNow()};
  if (!turn.isCurrent()) {
    turn.dropStale("handoff");
    co_return;
  }
  std::optional<AskDraftSession> sessionCopy;
  AskMessages earlier;
  if (turn.intent.isAssistantFollowUp) {
    sessionCopy = ask_.askDraftSession();
    if (const auto card = ask_.assistantTurnAnswerState().get()) earlier = card->messages;
  }
  auto versions = askTurnDraftVersions(earlier);
  const auto previousDraftCount = versions.size();
  auto settings = askTurnRequestSettings(*this);
  std::optional<backend::TavrinAskDraftRequest> prepared;
  if (sessionCopy)
    prepared = neighbours_.buildAskDraftRequestIfPresent(turn.rawTranscript, std::move(versions), settings);
  if (!prepared)
    prepared = ask::makeAskDraftRequest(turn.rawTranscript, turn.intent.dictationContext,
                                        turn.intent.selectionStatus, {}, std::move(settings));
  auto preparedKeys = askTurnPreparedKeys(*prepared, turn.intent, previousDraftCount);
  preparedKeys["screenshotTargetPresent"] = askTurnFlag(askTurnHasScreenshotTarget(turn.intent));
  log_.info("compose.draft.request.prepared", "Managed Ask draft request prepared", "compose",
            turn.withCapture(std::move(preparedKeys)));

  DictationPipelineNeighbours::AskScreenshotAttachment attached{*prepared};
  if (!sessionCopy) {
    auto resolving = neighbours_.resolveAskScreenshot(*prepared, turn.intent);
    attached = co_await resolving;
    if (!turn.isCurrent()) {
      turn.dropStale("screenshot");
      co_return;
    }
  }
  if (attached.missingRequiredScreenshot) {
    stopAskTurnForMissingScreenContext(turn, attached.request);
    co_return;
  }
  const auto request = attached.request;
  std::string previousBody;
  if (const auto card = ask_.assistantTurnAnswerState().get())
    previousBody = card->body;
  else if (sessionCopy)
    previousBody = sessionCopy->response.text;
  neighbours_.presentAskAnswer(request, earlier, previousBody, attached.missingScreenContext);
  auto started = askTurnScreenshotKeys(request);
  started["turnID"] = request.turnId;
  started["screenshotTargetPresent"] = askTurnFlag(askTurnHasScreenshotTarget(turn.intent));
  log_.info("compose.draft.network_request.started", "Managed Ask network request started", "compose",
            turn.withCapture(std::move(started)));

  std::optional<backend::TavrinAskDraftResponse> response;
  std::exception_ptr failure;
  try {
    auto streaming = ask_.streamAskDraft(request);
    response = co_await streaming;
  } catch (const runtime::CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  // Closing the card already ended the turn; nothing of it is shown or kept.
  if (failure && askTurnStreamStop(failure) == ask::AskStreamStop::closedByUser) {
    turn.removeBackup();
    co_return;
  }
  if (!turn.isCurrent()) {
    turn.saveBundle(request, response, std::nullopt);
    turn.dropStale("stream");
    // The pending card this turn put up goes with it, unless a newer capture replaced it.
    if (const auto card = ask_.assistantTurnAnswerState().get(); card && card->sessionID == request.turnId) {
      ask_.clearAskSession();
      pillPresenter_.refreshPill();
    }
    co_return;
  }
  if (failure) {
    endAskTurnFailed(turn, request, failure);
    co_return;
  }
  const double latencyMs = turn.latencyMs();
  turn.saveBundle(request, response, std::nullopt);
  neighbours_.forgetDictationContext();
  neighbours_.cancelTranscriptionWatchdog();
  neighbours_.setReady();
  if (response->outcome == backend::TavrinAskDraftOutcome::success &&
      !foundation::trimmed(response->text).empty()) {
    presentAskTurnDraft(turn, sessionCopy, request, *response, std::move(earlier),
                        attached.missingScreenContext, latencyMs);
  } else {
    turn.removeBackup();
    endAskTurnUnsupported(turn, request, *response, latencyMs);
  }
}

}  // namespace tavrin::app
