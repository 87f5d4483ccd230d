// The completion tail of a dictation or a command snippet: snippet expansion, the empty and
// stale ends, insertion with its outcome events, the history entry and the return to ready.
#include <cmath>

#include "app/ask/Ask.h"
#include "app/pill/PillPresenter.h"
#include "app/pipeline/PipelineRun.h"
#include "app/session/CaptureSession.h"
#include "audio/RecordingBackup.h"
#include "foundation/UnicodeText.h"
#include "foundation/Utf16Text.h"
#include "insertion/ClipboardManager.h"

namespace tavrin::app {

namespace {

using TailMetadata = foundation::DiagnosticLog::Metadata;

std::string tailMilliseconds(runtime::Duration duration) {
  return pipelineNumberText("%.0f", std::chrono::duration<double, std::milli>(duration).count());
}

std::string tailJoined(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "," : "") + parts[i];
  return joined;
}

void tailMerge(TailMetadata& into, const TailMetadata& from) {
  for (const auto& [key, value] : from) into[key] = value;
}

struct TailOutcomeEvent {
  std::string_view code;
  foundation::DiagnosticLog::Level level;
  std::string_view category;
  std::string_view message;
};

TailOutcomeEvent tailOutcomeEvent(const insertion::PasteOutcome& outcome) {
  using Level = foundation::DiagnosticLog::Level;
  using Result = insertion::InsertionResult;
  using Transport = insertion::InsertionTransport;
  switch (outcome.result) {
    case Result::clipboardOnly:
      return {"paste.clipboard.only", Level::info, "paste", "Copied to clipboard with no paste target"};
    case Result::secureInputBlocked:
      return {"paste.secure_input_blocked", Level::warning, "security",
              "Paste blocked in secure input context"};
    default:
      break;
  }
  if (outcome.transport == Transport::blocked)
    return {"paste.blocked", Level::warning, "paste", "Paste returned a blocked transport"};
  if (outcome.result == Result::failed)
    return {"paste.failed", Level::error, "paste", "Paste failed after transcription"};
  if (outcome.result == Result::unverified)
    return outcome.transport == Transport::cmdv
               ? TailOutcomeEvent{"paste.unverified.cmdv", Level::warning, "paste",
                                  "Ctrl+V paste requested but could not be verified"}
               : TailOutcomeEvent{"paste.unverified", Level::warning, "paste", "Paste could not be verified"};
  switch (outcome.transport) {
    case Transport::ax:
      return {"paste.success.ax", Level::info, "paste", "Pasted via AT-SPI"};
    case Transport::keystroke:
      return {"paste.success.keystroke", Level::info, "paste", "Inserted via keystrokes"};
    default:
      return {"paste.success.cmdv", Level::info, "paste", "Pasted via Ctrl+V"};
  }
}

void putOnGeneralPasteboard(DictationPipeline& app, const std::string& text) {
  auto* pasteboard = app.pasteboard();
  if (!pasteboard) return;
  insertion::ClipboardItem item{
      {std::string(insertion::kPlainTextType), insertion::ClipboardBytes(text.begin(), text.end())}};
  pasteboard->writeItems({item});
}

}  // namespace

void DictationPipeline::finishTranscriptCompletion(PipelineRun& run, PipelineOutput output) {
  auto& app = *this;
  const bool commandMode = run.intent.isCommandMode;
  const auto source = commandMode ? library::ActivitySource::command : library::ActivitySource::dictation;
  if (isCurrent(run)) neighbours_.forgetDictationContext();

  if (!commandMode) {
    const auto originalLength = foundation::graphemeCount(output.text.text);
    auto expansion = app.snippetStore().expandSnippets(output.text);
    if (!expansion.matches.empty()) {
      std::vector<std::string> ids, matched, replaced;
      for (const auto& match : expansion.matches) {
        ids.push_back(match.snippetID.uuidString());
        matched.push_back(std::to_string(foundation::toUtf16(match.matchedText).size()));
        replaced.push_back(std::to_string(match.replacementLength));
      }
      app.log().info(
          "dictation.snippet.expanded", "Expanded insert snippets in dictation output", "app",
          app.captureDiagnosticsMetadata(
              {{"matchCount", std::to_string(expansion.matches.size())},
               {"snippetIDs", tailJoined(ids)},
               {"matchedTextLengths", tailJoined(matched)},
               {"replacementLengths", tailJoined(replaced)},
               {"originalOutputLength", std::to_string(originalLength)},
               {"outputLength", std::to_string(foundation::graphemeCount(expansion.styledText.text))}},
              run.intent));
    }
    output.text = std::move(expansion.styledText);
  }

  const auto formatting =
      output.normalizerResult ? normalizationDiagnosticsMetadata(*output.normalizerResult) : TailMetadata{};
  const auto now = app.mainExecutor().clock().monotonicNow();
  const auto elapsedMs = tailMilliseconds(now - run.pipelineStartedAt);
  const auto& text = output.text.text;
  TailMetadata raw{{"backend", "Parakeet v3"},
                   {"rawLength", std::to_string(foundation::graphemeCount(run.rawTranscript))},
                   {"outputLength", std::to_string(foundation::graphemeCount(text))},
                   {"inputStrategy", run.inputStrategy},
                   {"inputSamples", std::to_string(run.samplesForEngine.size())},
                   {"inputDurationMs", pipelineNumberText("%.0f", run.samplesForEngine.size() * 0.0625)},
                   {"originalInputSamples", std::to_string(run.samples.size())},
                   {"elapsedMs", elapsedMs},
                   {"filteredInputSamples",
                    run.filteredSampleCount ? std::to_string(*run.filteredSampleCount) : std::string("nil")}};
  tailMerge(raw, formatting);
  app.log().info("transcription.raw", "ASR raw output", "app",
                 app.captureDiagnosticsMetadata(raw, run.intent));

  if (foundation::trimmed(text).empty()) {
    const double duration = static_cast<double>(run.samplesForEngine.size()) / 16000.0;
    endPipelineWithoutSpeech(run, "transcription.empty", "Transcription empty",
                             {{"backend", "Parakeet v3"},
                              {"rawLength", std::to_string(foundation::graphemeCount(run.rawTranscript))}},
                             duration);
    return;
  }

  if (!isCurrent(run)) {
    // Overtaken by the watchdog or a newer capture: kept, never inserted, and the newer
    // capture's state is left alone.
    auto entry = makePipelineHistoryEntry(run, library::TranscriptionOutcome::stale,
                                          library::ActivityEventType::savedAfterInterruption);
    entry.retainedContent = makeRetainedContent(text, source);
    recordPipelineHistoryEntry(std::move(entry), run.backupID);
    neighbours_.setLastTranscription(text);
    putOnGeneralPasteboard(app, text);
    app.log().warning("transcription.stale_saved", "Stale transcription saved to history and clipboard",
                      "app",
                      app.captureDiagnosticsMetadata(
                          {{"textLength", std::to_string(foundation::graphemeCount(text))}}, run.intent));
    return;
  }

  neighbours_.setLastTranscription(std::nullopt);
  neighbours_.setLastTranscription(text);
  TailMetadata success{{"backend", "Parakeet v3"},
                       {"elapsedMs", elapsedMs},
                       {"textLength", std::to_string(foundation::graphemeCount(text))},
                       {"pipelineMode", "batch"},
                       {"formatterMs", pipelineNumberText("%.0f", output.formatterMs)},
                       {"sttMs", std::to_string(run.sttElapsedMs)}};
  tailMerge(success, formatting);
  success = app.captureDiagnosticsMetadata(success, run.intent);
  if (run.keyUpAt)
    success["keyUpToCompletionMs"] = tailMilliseconds(app.mainExecutor().clock().now() - *run.keyUpAt);
  app.log().info("transcription.success", "Transcription completed", "app", success);
  neighbours_.cancelTranscriptionWatchdog();

  const auto reviewTarget = ask_.takeReviewPasteTarget();
  const auto& context = run.intent.dictationContext;
  const auto category = context ? std::optional<cleanup::AppCategory>(context->appCategory) : std::nullopt;
  const auto bundleID = context ? context->appBundleID : std::nullopt;
  auto styled = commandMode ? output.text : output.text.appendingTrailingSpace();
  // A retry's text goes only where the dictation was recorded: by now another window may have
  // the keyboard.
  const auto& retryTarget = run.intent.retryPasteTarget;
  const auto target = commandMode   ? reviewTarget
                      : retryTarget ? retryTarget
                                    : neighbours_.dictationPasteTarget();
  const auto pasteStarted = app.mainExecutor().clock().monotonicNow();
  insertion::PasteOutcome outcome;
  if (app.paster()) {
    outcome = target ? app.paster()->pasteIntoCapturedTarget(styled.text, styled.italicSpans, category,
                                                             bundleID, target, retryTarget.has_value())
                     : app.paster()->paste(styled.text, styled.italicSpans, category, bundleID);
  }
  const auto pasteMs = tailMilliseconds(app.mainExecutor().clock().monotonicNow() - pasteStarted);

  using Result = insertion::InsertionResult;
  const bool failed =
      outcome.result == Result::failed && outcome.transport != insertion::InsertionTransport::blocked;
  const bool secureBlocked = outcome.result == Result::secureInputBlocked;
  if (failed)
    app.pillPresenter().presentPillError(retryTarget && outcome.targetedFailureReason
                                             ? pill_errors::dictatedWindowGone()
                                             : pill_errors::insertionFailed());
  if (secureBlocked)
    app.pillPresenter().setPillFeedback(TransientPillState(TransientPillState::Simple::secureInputBlocked),
                                        2.0);
  TailMetadata pasted{{"transport", std::string(foundation::wireValue(outcome.transport))},
                      {"insertionResult", std::string(foundation::wireValue(outcome.result))},
                      {"clipboardDisposition", std::string(foundation::wireValue(outcome.clipboardRestore))},
                      {"pipelineMode", "batch"},
                      {"formatterMs", pipelineNumberText("%.0f", output.formatterMs)},
                      {"pasteMs", pasteMs}};
  tailMerge(pasted, formatting);
  pasted = app.captureDiagnosticsMetadata(pasted, run.intent);
  if (run.keyUpAt)
    pasted["keyUpToPasteMs"] = tailMilliseconds(app.mainExecutor().clock().now() - *run.keyUpAt);
  const auto event = tailOutcomeEvent(outcome);
  app.diagnosticLog().log(std::string(event.category), event.level, std::string(event.code),
                          std::string(event.message), pasted);

  const bool failedInsertion = outcome.result == Result::failed;
  if (!failedInsertion && !secureBlocked) {
    auto entry = makePipelineHistoryEntry(run, library::TranscriptionOutcome::success,
                                          output.commandSnippet ? library::ActivityEventType::snippetInserted
                                                                : library::ActivityEventType::textInserted);
    entry.retainedContent = makeRetainedContent(text, source);
    entry.sttLatencyMs = run.sttElapsedMs;
    if (output.commandSnippet) entry.commandRoute = cleanup::CommandRoute::snippetInsert;
    recordPipelineHistoryEntry(std::move(entry), run.backupID);
  } else if (failed) {
    // The card says the text is ready: keep it where it outlives this dictation.
    auto entry = makePipelineHistoryEntry(run, library::TranscriptionOutcome::stale,
                                          library::ActivityEventType::savedAfterInterruption);
    entry.retainedContent = makeRetainedContent(text, source);
    recordPipelineHistoryEntry(std::move(entry), run.backupID);
  } else {
    removeRecordingBackup(run.backupID);
  }

  neighbours_.setReady();
  if (output.pendingCloudNotice && !failedInsertion && !secureBlocked)
    app.pillPresenter().presentPillError(*output.pendingCloudNotice);
  else
    app.pillPresenter().updatePillWindowVisibility();
  neighbours_.forgetRetryAudio();
  neighbours_.resetCaptureState(false, true);
  neighbours_.schedulePostCaptureIdleTimers();
}

}  // namespace tavrin::app
