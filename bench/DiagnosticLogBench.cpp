// The cost of DiagnosticLog::log on the caller's thread: building the record, redacting
// its metadata (when on) and one submission to the log's queue. Files and the system log
// are off so that only the caller's side is measured.

#include <benchmark/benchmark.h>

#include "foundation/CapturingLogSink.h"
#include "foundation/DiagnosticLog.h"

namespace {

using tavrin::foundation::DiagnosticLog;

// A typical record: counters and states, an identifier, a path and dictated text.
const DiagnosticLog::Metadata kMetadata{
    {"durationMs", "1834"},
    {"engine", "parakeet"},
    {"captureAttemptID", "E621E1F8-C36C-495A"},
    {"modelFolder", "/home/u/models"},
    {"rawTranscript", "hello there"},
    {"wasRecording", "true"},
};

void logRecord(benchmark::State& state, bool redact) {
  tavrin::foundation::CapturingLogSink journal;
  DiagnosticLog::Options options;
  options.emitDiskLogs = false;
  options.emitUnifiedLogs = false;
  options.redactSensitiveMetadata = redact;
  options.unifiedLogSink = &journal;
  DiagnosticLog log(options);
  for (auto _ : state) {
    log.log("app", DiagnosticLog::Level::info, "transcription.finish", "Transcription finished", kMetadata);
  }
  // Let the queue catch up outside the timed loop.
  benchmark::DoNotOptimize(log.recentEntries(1));
}

void BM_LogWithRedaction(benchmark::State& state) { logRecord(state, true); }
void BM_LogWithoutRedaction(benchmark::State& state) { logRecord(state, false); }

void BM_RedactMetadata(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticLog::redactMetadata(kMetadata));
}

}  // namespace

BENCHMARK(BM_LogWithRedaction);
BENCHMARK(BM_LogWithoutRedaction);
BENCHMARK(BM_RedactMetadata);
