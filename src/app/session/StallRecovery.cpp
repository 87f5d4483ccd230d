// A recording that went silent in a way the user cannot tell from real silence: a dead tap
// (no input callbacks) or a broken converter (callbacks but no samples while conversion
// errors grow). After 3 s the capture ends; a first dead tap restarts it 0.5 s later with the
// audio said so far kept for the restarted recording, anything else ends with a card.
#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "audio/RecordingBackup.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

constexpr double kStallSeconds = 3.0;
constexpr runtime::Duration kRestartDelay = std::chrono::milliseconds(500);

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  const auto lower = [](std::string_view in) {
    std::string out(in);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(text).find(lower(needle)) != std::string::npos;
}

}  // namespace

bool CaptureSession::detectStalledMicrophone(const audio::AudioRecordingHealth& health,
                                             runtime::WallTime now) {
  if (engineStartInFlight) {
    deadTapCheckStart.reset();
    return false;
  }
  if (health.tapCallbackCount == lastTapCallbackCount) {
    if (!deadTapCheckStart) {
      deadTapCheckStart = now;
    } else if (fmt::seconds(now - *deadTapCheckStart) >= kStallSeconds) {
      neighbours_.recoverStalledTap("Microphone not responding. Try again.", "Tap callback stalled for >3s");
      return true;
    }
  } else {
    deadTapCheckStart.reset();
  }
  if (lastSampleCount < health.sampleCount) {
    brokenConverterCheckStart.reset();
    brokenConverterStartErrorCount = health.conversionErrorCount;
    return false;
  }
  if (health.tapCallbackCount == 0 || lastConversionErrorCount >= health.conversionErrorCount) return false;
  if (!brokenConverterCheckStart) {
    brokenConverterCheckStart = now;
    brokenConverterStartErrorCount = health.conversionErrorCount;
    return false;
  }
  if (fmt::seconds(now - *brokenConverterCheckStart) >= kStallSeconds &&
      brokenConverterStartErrorCount < health.conversionErrorCount) {
    neighbours_.recoverStalledTap("Audio capture error. Try again.",
                                  "Tap alive, sampleCount stalled, conversion errors increasing");
    return true;
  }
  return false;
}

void AppState::recoverStalledTap(std::string_view userMessage, std::string_view reason) {
  if (captureSession().state.get() != State::recording) return;
  const auto mode = captureSession().recordingMode;
  const auto intent = captureSession().activeCaptureIntent;
  const auto attempt = captureSession().recordingAttemptID;
  const bool wasArmed = captureSession().recordingStartedAt.has_value();
  // Kept until what the capture heard is saved whole (or in that copy's place).
  const auto growingBackup = captureSession().detachLiveRecordingBackup();
  captureSession().stopLevelMonitoring();
  const auto samples = captureSession().stopRecorderFully();
  if (attempt) audioInput_->endSystemOutputMuting(*attempt, "recording_failed");
  clearWarmEngineRoute();
  captureSession().recordingStartupState = RecordingStartupState::inactive;
  captureSession().state = State::ready;
  captureSession().setRecordingMode(RecordingMode::none);
  captureSession().recordingAttemptID.reset();
  captureSession().recordingStartRetryOrdinal = 0;

  // What this capture heard, with what a stalled predecessor held for it.
  std::vector<float> heard = std::move(captureSession().heldStallSamples);
  captureSession().heldStallSamples.clear();
  heard.insert(heard.end(), samples.begin(), samples.end());
  const auto backupFolder = environment_->directories().recordingBackupDirectory();
  bool growingBackupSettled = false;
  auto keepBackup = [&] {
    const auto previous = std::exchange(captureSession().heldStallBackupID, std::nullopt);
    const auto saved = captureSession().saveRecordingBackup(heard, {{"abortReason", std::string(reason)}});
    growingBackupSettled = true;
    // Without a whole copy the partial ones stay for the recovery at the next launch.
    if (!saved) return previous ? previous : growingBackup;
    captureSession().settleGrowingBackup(growingBackup, saved);
    if (previous) audio::RecordingBackup::remove(*previous, backupFolder);
    return saved;
  };
  // A capture whose audio is not kept takes its growing backup with it.
  auto dropGrowingBackup = [&] {
    if (growingBackup && !growingBackupSettled) audio::RecordingBackup::remove(*growingBackup, backupFolder);
  };
  const std::string attemptText = attempt ? attempt->uuidString() : "unknown";
  std::string message(userMessage);
  if (reason.find("Tap callback stalled") != std::string_view::npos) {
    if (captureSession().consecutiveTapStalls == 0) {
      captureSession().consecutiveTapStalls = 1;
      const auto retryMode = mode == RecordingMode::toggle ? RecordingMode::toggle : RecordingMode::ptt;
      const bool pushToTalk = mode != RecordingMode::toggle;
      logWarning("recording.recovery.attempt", "Tap stall detected — attempting automatic recovery", "app",
                 captureSession().captureDiagnosticsMetadata(
                     {{"attemptID", attemptText},
                      {"diagnostic", std::string(reason)},
                      {"attempt", "1"},
                      {"device", audioInput_->activeInputDeviceName.get()},
                      {"retryMode", retryMode == RecordingMode::toggle ? "toggle" : "ptt"}},
                     intent));
      captureSession().heldStallBackupID = heard.empty() ? captureSession().heldStallBackupID : keepBackup();
      dropGrowingBackup();
      captureSession().heldStallSamples = std::move(heard);
      main_.postAfter(kRestartDelay, [weak = weak_from_this(), retryMode, pushToTalk] {
        auto self = weak.lock();
        if (!self || self->captureSession().state.get() != State::ready) return;
        self->captureSession().restartingAfterStall = true;
        self->captureSession().requestRecording(retryMode, pushToTalk, false);
        self->captureSession().restartingAfterStall = false;
      });
      return;
    }
    ++captureSession().consecutiveTapStalls;
    log(foundation::DiagnosticLog::Level::error, "recording.recovery.failed",
        "Automatic recovery failed — tap still stalled", "app",
        captureSession().captureDiagnosticsMetadata(
            {{"attemptID", attemptText},
             {"diagnostic", std::string(reason)},
             {"totalStalls", std::to_string(captureSession().consecutiveTapStalls)},
             {"device", audioInput_->activeInputDeviceName.get()}},
            intent));
    if (captureSession().consecutiveTapStalls >= 3)
      message = "Microphone not responding. Try quitting and reopening Tavrin.";
  }
  // An armed recording long enough to transcribe stays on disk for the recovery at launch.
  if (wasArmed && heard.size() > CaptureSession::kMaxTooShortSampleCount16k) keepBackup();
  dropGrowingBackup();
  captureSession().heldStallBackupID.reset();
  const bool routeChanged = containsIgnoringCase(reason, "route changed");
  const audio::AudioFailureReason failure{routeChanged
                                              ? audio::AudioFailureReason::Kind::captureCancelledByRouteChange
                                              : audio::AudioFailureReason::Kind::engineStartedNoBuffers,
                                          std::nullopt};
  audioControlPlane_.recordFailure(failure);
  errorMessage = message;
  captureSession().resetCaptureState(false, true);
  // The card names what went wrong; the message above says what to do.
  pillPresenter_->presentPillError(pillErrorForCaptureStartFailure(failure));
  log(foundation::DiagnosticLog::Level::error, "recording.aborted", "Recording aborted", "app",
      captureSession().captureDiagnosticsMetadata({{"attemptID", attemptText},
                                                   {"diagnostic", std::string(reason)},
                                                   {"capturedSamples", std::to_string(samples.size())}},
                                                  intent));
}

}  // namespace tavrin::app
