// The cost of DiagnosticLog::log on the caller's thread: building the record, redacting
// its metadata (when on) and one hand-over to the log's thread. Files and the system log
// are off so that only the caller's side is measured. The CPU column is the calling
// thread's CPU time, which wake-ups of the writer thread do not blur; compare it with
// the reference below, a library's asynchronous logger writing the same record as one
// flat JSON line (it redacts nothing).

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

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

// The reference: the same record as one JSON line through an asynchronous logger with one
// writer thread, as ours has, into a sink that drops it (as ours, with its outputs off).
void BM_ReferenceJsonLine(benchmark::State& state) {
  spdlog::init_thread_pool(8192, 1);
  auto logger =
      std::make_shared<spdlog::async_logger>("reference", std::make_shared<spdlog::sinks::null_sink_mt>(),
                                             spdlog::thread_pool(), spdlog::async_overflow_policy::block);
  logger->set_pattern(R"({"timestamp":"%Y-%m-%dT%H:%M:%SZ",%v)", spdlog::pattern_time_type::utc);
  const auto& m = kMetadata;
  for (auto _ : state) {
    logger->info(
        R"("category":"{}","eventCode":"{}","level":"info","message":"{}","metadata":{{"captureAttemptID":"{}",)"
        R"("durationMs":"{}","engine":"{}","modelFolder":"{}","rawTranscript":"{}","wasRecording":"{}"}},)"
        R"("sessionId":"{}"}})",
        "app", "transcription.finish", "Transcription finished", m.at("captureAttemptID"), m.at("durationMs"),
        m.at("engine"), m.at("modelFolder"), m.at("rawTranscript"), m.at("wasRecording"),
        "8D1C7D0E-3F7B-4B8E-9A51-0C2B7F4E2A10");
  }
  logger->flush();
  spdlog::shutdown();
}

}  // namespace

BENCHMARK(BM_LogWithRedaction);
BENCHMARK(BM_LogWithoutRedaction);
BENCHMARK(BM_RedactMetadata);
BENCHMARK(BM_ReferenceJsonLine);
