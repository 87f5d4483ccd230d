// The end of a capture: stop the monitor, the preview and the recorder (the audio input keeps
// it warm when the same microphone will likely serve again), end the output muting, turn away
// recordings of 0.3 s or less, keep a crash-safe backup and hand the samples to transcription.
#include <cstdlib>
#include <thread>

#include "app/AppState.h"
#include "app/ask/Ask.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/SessionFormat.h"
#include "foundation/RandomSource.h"
#include "foundation/TestKillPoint.h"
#include "library/history/TranscriptionHistory.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

// The end-to-end tests kill the app between the end of a capture and its complete backup:
// with this variable set, the stop waits that many milliseconds before writing it.
void holdStopBeforeBackupForTests() {
  const char* milliseconds = std::getenv("TAVRIN_TEST_HOLD_STOP_BEFORE_BACKUP_MS");
  if (milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(milliseconds)));
}

}  // namespace

void CaptureSession::stopRecordingAndTranscribe(std::optional<std::string> interruptionReason) {
  // The growing backup stays on disk until the whole recording's backup is: a crash or a power
  // loss between the two keeps the recording.
  const auto growingBackup = backups_.detachLiveRecordingBackup();
  stopLevelMonitoring();
  neighbours_.stopLiveTranscriptPreview(true, false, "recording_stopped");
  pillPresenter_.publishTransientFeedback(std::nullopt);
  progress_.silenceWarningShownAt.reset();
  pillPresenter_.refreshPill();
  const auto now = main_.clock().now();
  const auto mode = recordingMode_;
  const auto attempt = recordingAttemptID_;
  const auto intent = activeCaptureIntent_ ? *activeCaptureIntent_
                                           : makeCaptureIntent(progress_.isCommandModeRecording
                                                                   ? shortcuts::HotkeyAction::command
                                                                   : shortcuts::HotkeyAction::dictate);
  auto [recorded, warmUsed] = audioInput_.startPostCaptureWarmEngine(intent, now);
  if (attempt) audioInput_.endSystemOutputMuting(*attempt, "recording_stopped");
  recordingStartupState_ = RecordingStartupState::inactive;
  // A recording restarted after a stall goes on from what its predecessor heard.
  auto samples = std::exchange(monitor_.heldStallSamples, {});
  samples.insert(samples.end(), recorded.begin(), recorded.end());
  const auto interimBackup = std::exchange(monitor_.heldStallBackupID, std::nullopt);

  if (samples.size() <= CaptureSession::kMaxTooShortSampleCount16k) {
    if (growingBackup) backups_.removeBackup(*growingBackup);
    state_ = State::ready;
    setRecordingMode(RecordingMode::none);
    // A follow-up that heard too little ends here; left set, it would turn away the next Ask press.
    ask_.endFollowUp();
    resetCaptureState(false, true);
    pillPresenter_.setPillFeedback(TransientPillState::Simple::tooShort, TransientPillState::kTooShortOnStop);
    library::TranscriptionEntry entry;
    entry.id = foundation::Uuid::random(foundation::SystemRandomSource::shared());
    entry.timestamp = now;
    entry.durationSeconds = static_cast<double>(samples.size()) / 16'000.0;
    entry.outcome = library::TranscriptionOutcome::tooShort;
    entry.source =
        intent.isCommandMode ? library::ActivitySource::command : library::ActivitySource::dictation;
    entry.eventType = library::ActivityEventType::captureTooShort;
    auto entries = history_->entries();
    entries.insert(entries.begin(), std::move(entry));
    history_->setEntries(std::move(entries));
    history_->prune();
    history_->save();
    log_.info("recording.too_short", "Recording too short; skipping transcription", "app",
              captureDiagnosticsMetadata({{"durationSeconds", fmt::durationText(samples.size())}}, intent));
    return;
  }
  state_ = State::transcribing;
  neighbours_.clearTranscribingStatusMessage();
  setRecordingMode(RecordingMode::none);
  ask_.moveFollowUpToTranscribing();
  neighbours_.presentAskLoadingAtRelease(intent);
  foundation::DiagnosticLog::Metadata interruption;
  if (interruptionReason)
    interruption = {{"interrupted", "true"}, {"interruptionReason", *interruptionReason}};
  // The recording's last seconds first (one small write), so that the growing backup holds all
  // of it while the whole one is written; the whole one then replaces the parts.
  if (growingBackup) backups_.appendTailToGrowingBackup(*growingBackup, recorded);
  foundation::killHereForTests("stop.tail-appended");
  holdStopBeforeBackupForTests();
  std::vector<std::string> parts;
  if (growingBackup) parts.push_back(*growingBackup);
  if (interimBackup) parts.push_back(*interimBackup);
  auto backupID = backups_.settleGrowingBackup(
      growingBackup, backups_.saveRecordingBackup(samples, interruption, std::move(parts)));
  if (backupID && interimBackup) backups_.removeBackup(*interimBackup);
  auto metadata = interruption;
  metadata.emplace("backend", "Parakeet v3");
  metadata.emplace("durationSeconds", fmt::durationText(samples.size()));
  metadata.emplace("mode", fmt::recordingModeName(mode));
  metadata.emplace("postCaptureWarmUsed", fmt::flag(warmUsed));
  log_.info("transcription.start", "Transcription started", "app",
            captureDiagnosticsMetadata(std::move(metadata), intent));
  TranscriptionHandOff handOff{
      std::move(samples), std::move(backupID), intent, progress_.captureEpoch, false, now};
  main_.post([weak = weak_from_this(), handOff = std::move(handOff)]() mutable {
    if (auto self = weak.lock()) self->neighbours_.runTranscriptionPipeline(std::move(handOff));
  });
}

}  // namespace tavrin::app
