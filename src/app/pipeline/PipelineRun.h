#pragma once
// One dictation run's parameters and working fields, kept from the recording's samples to
// the run's end, and the pure helpers of the run's files. Internal to the dictation
// pipeline's files; main executor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pipeline/DictationPipeline.h"
#include "app/pipeline/PipelineNumberText.h"
#include "app/session/CaptureSession.h"
#include "cleanup/StyledText.h"
#include "formatting/TextNormalizer.h"
#include "insertion/Pasteboard.h"
#include "insertion/TextPasting.h"
#include "library/SnippetStore.h"
#include "library/history/TranscriptionEntry.h"
#include "pipeline/TranscriptionProviding.h"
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

// The retained content of an inserted or saved text; none when it is blank.
std::optional<library::ActivityRetainedContent> makeRetainedContent(std::string_view text,
                                                                    library::ActivitySource source);

}  // namespace tavrin::app
