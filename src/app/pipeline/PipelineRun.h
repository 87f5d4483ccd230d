#pragma once
// One dictation run's parameters and working fields, kept from the recording's samples to
// the run's end, and the steps of the run's files that call each other. Internal to the
// app state's pipeline files; main executor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/pipeline/PipelineNumberText.h"
#include "app/session/CaptureSession.h"
#include "cleanup/StyledText.h"
#include "formatting/TextNormalizer.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionEntry.h"
#include "pipeline/VoiceActivity.h"

namespace tavrin::app {

struct PipelineRun {
  std::vector<float> samples;
  std::optional<std::string> backupID;
  CaptureIntent intent;
  std::uint64_t epoch = 0;
  std::optional<runtime::WallTime> keyUpAt;
  runtime::MonotonicTime pipelineStartedAt{};
  float peakWindowRMS = 0;
  std::vector<float> samplesForEngine;
  std::string inputStrategy = "raw_short_probe";
  std::optional<pipeline::VADResult> pipelineVADResult;
  std::optional<std::size_t> filteredSampleCount;
  runtime::MonotonicTime sttStartedAt{};
  std::int64_t sttElapsedMs = 0;
  std::string rawTranscript;

  double durationSeconds() const { return static_cast<double>(samples.size()) / 16000.0; }
  // A newer capture or the watchdog has not moved the epoch on: the run may still touch
  // what the current capture shares (state, pill, retry fields, context, paste targets).
  bool isCurrent(const AppState& app) const { return epoch == app.captureSession().captureEpoch; }
};

// What the completion tail inserts and how it got there.
struct PipelineOutput {
  cleanup::StyledText text;
  std::optional<formatting::TextNormalizer::Result> normalizerResult;
  double formatterMs = 0;
  std::optional<PillErrorState> pendingCloudNotice;
  std::optional<library::Snippet> commandSnippet;
};

// The error's own description (what()), for event metadata.
std::string pipelineErrorDescription(const std::exception_ptr& error);
// "%.3f" of the engine's confidence, or "nil".
std::string pipelineConfidenceText(std::optional<float> confidence);
// The normaliser result's log keys: path, timings, fast-path facts and the command route.
foundation::DiagnosticLog::Metadata normalizationDiagnosticsMetadata(
    const formatting::TextNormalizer::Result& result);

// Inserts the entry at the front of the history, prunes and saves.
void recordPipelineHistoryEntry(AppState& app, library::TranscriptionEntry entry);
// A new entry of the run: id, now, whole-recording duration, source, engine name.
library::TranscriptionEntry makePipelineHistoryEntry(AppState& app, const PipelineRun& run,
                                                     library::TranscriptionOutcome outcome,
                                                     library::ActivityEventType eventType);
// The retained content of an inserted or saved text; none when it is blank.
std::optional<library::ActivityRetainedContent> makeRetainedContent(std::string_view text,
                                                                    library::ActivitySource source);

// The end of a run without speech: backup, watchdog, ready, capture reset, notice, history
// entry, the road's event and the idle timers. A stale run keeps only its own part.
void endPipelineWithoutSpeech(AppState& app, const PipelineRun& run, std::string_view eventCode,
                              std::string_view message, foundation::DiagnosticLog::Metadata metadata,
                              double historyDurationSeconds);

// From the engine's raw transcript to the run's end.
runtime::Task<> completeTranscription(AppState& app, PipelineRun& run, std::string rawTranscript);
// The cloud formatting road after the normaliser: the text and notice the tail inserts.
runtime::Task<PipelineOutput> formatThroughCloud(AppState& app, PipelineRun& run,
                                                 CloudFormattingReadiness readiness,
                                                 formatting::TextNormalizer::Result result,
                                                 std::string sanitizedTranscript);
// Snippets, staleness, insertion, history and the return to ready.
void finishTranscriptCompletion(AppState& app, PipelineRun& run, PipelineOutput output);

}  // namespace tavrin::app
