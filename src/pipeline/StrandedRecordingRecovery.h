#pragma once
// Turns recording backups an earlier run left behind (younger than 24 hours)
// into history entries saved after an interruption, one backup at a time:
// the voice activity detector drops those without speech, the engine
// transcribes the rest. An entry takes its backup's identifier, and a backup
// whose entry the history file already holds is deleted, not recovered again;
// one whose entry the history holds in memory only (taken back from a quit's
// kept file) stays, neither deleted nor recovered again. A backup is deleted
// once handled, except when the engine failed for a reason other than too-short
// audio or the history file, read back, does not hold its entry: it stays for
// the next launch. Backups the app still holds (a retry the
// pill offers, a stall restart) are left alone. Nothing is inserted or shown.
// Main executor; file work is synchronous on it, the detector and the engine
// are awaited.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/DiagnosticLog.h"
#include "foundation/RandomSource.h"
#include "library/history/TranscriptionHistory.h"
#include "pipeline/VoiceActivityDetector.h"
#include "runtime/Clock.h"
#include "runtime/Task.h"

namespace tavrin::pipeline {

class StrandedRecordingRecovery {
 public:
  struct Services {
    std::filesystem::path backupFolder;
    library::TranscriptionHistory& history;
    foundation::DiagnosticLog& log;
    const runtime::Clock& clock;
    foundation::RandomSource& random;
  };
  // The engine's transcription with no vocabulary terms.
  using Transcribe = std::function<runtime::Task<std::string>(std::vector<float> samples)>;
  // Whether the app holds the backup with this identifier for later.
  using IsHeld = std::function<bool(const std::string& backupID)>;

  explicit StrandedRecordingRecovery(Services services) : services_(std::move(services)) {}

  // One run over the backups present when it starts; never throws. `detector` may be null.
  runtime::Task<> run(VADProcessing* detector, Transcribe transcribe, IsHeld isHeld);

 private:
  runtime::Task<> recover(const std::string& backupID, double durationSeconds, VADProcessing* detector,
                          const Transcribe& transcribe);
  // Whether the history's list (in memory) holds the backup's entry.
  bool isInHistory(const std::string& backupID) const;
  // True when the history file, read back, holds the new entry.
  bool recordInHistory(const std::string& backupID, const std::string& transcript, double durationSeconds);
  void log(foundation::DiagnosticLog::Level level, std::string_view eventCode, std::string_view message,
           const foundation::DiagnosticLog::Metadata& metadata);

  Services services_;
};

}  // namespace tavrin::pipeline
