#pragma once
// The dictation pipeline: from a capture's samples ("capture ended", a TranscriptionHandOff)
// to the run's end. The energy and voice activity gates, the transcription, clean-up, the
// local or cloud formatting road with paragraph smoothing, command snippets and the Ask
// hand-off, insertion, the history entry and the return to ready. It owns its runs' tasks.
// It needs the engine, the history, the snippets, the paster and the log (its services),
// the formatting, pill and Ask objects, and reaches the capture session, the speech model,
// the account and the Ask flows only through DictationPipelineNeighbours. Main executor only.
// Owned by the app state; its runs hold the owner's lifetime as the owner's own tasks did.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pipeline/DictationPipelineNeighbours.h"
#include "app/session/SessionNeighbours.h"
#include "backend/TavrinCloudFormatting.h"
#include "cleanup/DeterministicParagraphSmoother.h"
#include "formatting/LLMProviderStore.h"
#include "formatting/TextNormalizer.h"
#include "foundation/AppEnvironment.h"
#include "foundation/EventLog.h"
#include "library/history/TranscriptionEntry.h"
#include "runtime/KeptTasks.h"
#include "runtime/RunLoop.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"

namespace tavrin::formatting {
class LLMPostProcessing;
}
namespace tavrin::insertion {
class Pasteboard;
class TextPasting;
}  // namespace tavrin::insertion
namespace tavrin::library {
class SnippetStore;
class TranscriptionHistory;
}  // namespace tavrin::library
namespace tavrin::pipeline {
class TranscriptionProviding;
}

namespace tavrin::app {

class Ask;
class Formatting;
class PillPresenter;
struct PipelineOutput;
struct PipelineRun;

class DictationPipeline {
  runtime::RunLoop& main_;

 public:
  struct Services {
    runtime::RunLoop& main;
    // The log and the folder of the recordings' backups.
    std::shared_ptr<foundation::AppEnvironment> environment;
    std::shared_ptr<pipeline::TranscriptionProviding> transcriber;
    std::shared_ptr<library::TranscriptionHistory> history;
    std::shared_ptr<library::SnippetStore> snippetStore;
    std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor;
    // None without a desktop.
    std::shared_ptr<insertion::TextPasting> paster;
    std::shared_ptr<insertion::Pasteboard> pasteboard;
    Formatting& formatting;
    PillPresenter& pillPresenter;
    Ask& ask;
    DictationPipelineNeighbours& neighbours;
  };
  explicit DictationPipeline(Services services);
  ~DictationPipeline();
  DictationPipeline(const DictationPipeline&) = delete;
  DictationPipeline& operator=(const DictationPipeline&) = delete;
  // The runs keep this alive (and with it the owner) while they go on.
  void setLifetime(std::weak_ptr<DictationPipeline> self) { self_ = std::move(self); }
  // Cancels every run; the owner's teardown calls it.
  void cancelTasks();

  // "Capture ended": runs the pipeline for the capture in a task of its own.
  void launchTranscriptionPipeline(TranscriptionHandOff handOff);
  // Never throws; every end is handled inside. No epoch: the one in force at the start.
  runtime::Task<> runTranscriptionPipeline(TranscriptionHandOff handOff);

  // The cloud formatting road's request body and the request with one retry after a
  // rejected token. Throws TavrinAPIException (notConfigured, missingSession, the exchange's).
  backend::TavrinCloudFormattingRequest makeCloudFormattingRequest(std::string text) const;
  runtime::Task<backend::TavrinCloudFormattingResponse> requestManagedCloudFormatting(std::string text);

  // Paragraph smoothing after local formatting; diagnostics only when the smoother ran.
  struct ParagraphSmoothingOutcome {
    std::string text;
    std::optional<cleanup::DeterministicParagraphSmoother::Result> diagnostics;
  };
  static ParagraphSmoothingOutcome applyParagraphSmoothing(const formatting::TextNormalizer::Result& result,
                                                           bool smooth, std::optional<std::string> preLLMText,
                                                           std::vector<cleanup::ParagraphBreakHint> hints,
                                                           std::optional<cleanup::AppCategory> appCategory,
                                                           std::optional<formatting::LLMProvider> provider);
  static std::vector<cleanup::ParagraphBreakHint> spokenParagraphCommandHints(std::string_view text);
  void logParagraphSmoothing(const std::optional<cleanup::DeterministicParagraphSmoother::Result>& result,
                             std::string_view pipelineMode, std::optional<formatting::LLMProvider> provider,
                             const CaptureIntent& intent);

  // ---- What the run's files share (pipeline/).
  // A newer capture or the watchdog has not moved the epoch on: the run may still touch what
  // the current capture shares (state, pill, retry fields, context, paste targets).
  bool isCurrent(const PipelineRun& run) const;
  // From the engine's raw transcript to the run's end.
  runtime::Task<> completeTranscription(PipelineRun& run, std::string rawTranscript);
  // The cloud formatting road after the normaliser: the text and notice the tail inserts.
  runtime::Task<PipelineOutput> formatThroughCloud(PipelineRun& run, CloudFormattingReadiness readiness,
                                                   formatting::TextNormalizer::Result result,
                                                   std::string sanitizedTranscript);
  // Snippets, staleness, insertion, history and the return to ready.
  void finishTranscriptCompletion(PipelineRun& run, PipelineOutput output);
  // The end of a run without speech: backup, watchdog, ready, capture reset, notice, history
  // entry, the road's event and the idle timers. A stale run keeps only its own part.
  void endPipelineWithoutSpeech(const PipelineRun& run, std::string_view eventCode, std::string_view message,
                                foundation::DiagnosticLog::Metadata metadata, double historyDurationSeconds);
  // The Ask turn of a command-mode utterance no command snippet matched; it ends the run.
  runtime::Task<> handOffCommandToAsk(const PipelineRun& run, std::string rawTranscript);
  // Inserts the entry at the front of the history, prunes and saves. With `settledBackupID`, the
  // run's dictation ends with this entry: the entry takes the backup's identifier (a launch
  // after a kill then knows the recording as dealt with) and the backup goes once the history
  // file holds the entry.
  void recordPipelineHistoryEntry(library::TranscriptionEntry entry,
                                  const std::optional<std::string>& settledBackupID = std::nullopt);
  // A new entry of the run: id, now, whole-recording duration, source, engine name.
  library::TranscriptionEntry makePipelineHistoryEntry(const PipelineRun& run,
                                                       library::TranscriptionOutcome outcome,
                                                       library::ActivityEventType eventType) const;
  void removeRecordingBackup(const std::optional<std::string>& backupID) const;

  DictationPipelineNeighbours& neighbours() const { return neighbours_; }
  Formatting& formatting() const { return formatting_; }
  PillPresenter& pillPresenter() const { return pillPresenter_; }
  Ask& ask() const { return ask_; }
  runtime::RunLoop& mainExecutor() const { return main_; }
  foundation::DiagnosticLog& diagnosticLog() const { return environment_->diagnosticLog(); }
  library::SnippetStore& snippetStore() const { return *snippetStore_; }
  formatting::LLMPostProcessing& llmPostProcessor() const { return *llmPostProcessor_; }
  insertion::TextPasting* paster() const { return paster_.get(); }
  insertion::Pasteboard* pasteboard() const { return pasteboard_.get(); }
  pipeline::TranscriptionProviding& transcriber() const { return *transcriber_; }
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const {
    return neighbours_.captureDiagnosticsMetadata(std::move(base), intent);
  }
  const foundation::EventLog& log() const { return log_; }

 private:
  void track(runtime::TaskHandle<> task);

  std::shared_ptr<foundation::AppEnvironment> environment_;
  foundation::EventLog log_;
  std::shared_ptr<pipeline::TranscriptionProviding> transcriber_;
  std::shared_ptr<library::TranscriptionHistory> history_;
  std::shared_ptr<library::SnippetStore> snippetStore_;
  std::shared_ptr<formatting::LLMPostProcessing> llmPostProcessor_;
  std::shared_ptr<insertion::TextPasting> paster_;
  std::shared_ptr<insertion::Pasteboard> pasteboard_;
  Formatting& formatting_;
  PillPresenter& pillPresenter_;
  Ask& ask_;
  DictationPipelineNeighbours& neighbours_;
  std::weak_ptr<DictationPipeline> self_;
  runtime::KeptTasks tasks_;
};

}  // namespace tavrin::app
