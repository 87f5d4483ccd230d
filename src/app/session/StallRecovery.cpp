// A recording that went silent in a way the user cannot tell from real silence: a dead tap
// (no input callbacks) or a broken converter (callbacks but no samples while conversion
// errors grow). After 3 s the capture ends; a first dead tap restarts it 0.5 s later with the
// audio said so far kept for the restarted recording, anything else ends with a card.
#include <cctype>
#include <string>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/SessionFormat.h"
#include "app/state/PillErrorState.h"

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
  if (progress_.engineStartInFlight) {
    monitor_.deadTapCheckStart.reset();
    return false;
  }
  if (health.tapCallbackCount == monitor_.lastTapCallbackCount) {
    if (!monitor_.deadTapCheckStart) {
      monitor_.deadTapCheckStart = now;
    } else if (fmt::seconds(now - *monitor_.deadTapCheckStart) >= kStallSeconds) {
      recoverStalledTap("Microphone not responding. Try again.", "Tap callback stalled for >3s");
      return true;
    }
  } else {
    monitor_.deadTapCheckStart.reset();
  }
  if (monitor_.lastSampleCount < health.sampleCount) {
    monitor_.brokenConverterCheckStart.reset();
    monitor_.brokenConverterStartErrorCount = health.conversionErrorCount;
    return false;
  }
  if (health.tapCallbackCount == 0 || monitor_.lastConversionErrorCount >= health.conversionErrorCount)
    return false;
  if (!monitor_.brokenConverterCheckStart) {
    monitor_.brokenConverterCheckStart = now;
    monitor_.brokenConverterStartErrorCount = health.conversionErrorCount;
    return false;
  }
  if (fmt::seconds(now - *monitor_.brokenConverterCheckStart) >= kStallSeconds &&
      monitor_.brokenConverterStartErrorCount < health.conversionErrorCount) {
    recoverStalledTap("Audio capture error. Try again.",
                      "Tap alive, sampleCount stalled, conversion errors increasing");
    return true;
  }
  return false;
}

void CaptureSession::recoverStalledTap(std::string_view userMessage, std::string_view reason) {
  if (state_.get() != State::recording) return;
  const auto mode = recordingMode_;
  const auto intent = activeCaptureIntent_;
  const auto attempt = recordingAttemptID_;
  const bool wasArmed = progress_.recordingStartedAt.has_value();
  // Kept until what the capture heard is saved whole (or in that copy's place).
  const auto growingBackup = backups_.detachLiveRecordingBackup();
  stopLevelMonitoring();
  const auto samples = stopRecorderFully();
  if (attempt) audioInput_.endSystemOutputMuting(*attempt, "recording_failed");
  audioInput_.clearWarmEngineRoute();
  recordingStartupState_ = RecordingStartupState::inactive;
  state_ = State::ready;
  setRecordingMode(RecordingMode::none);
  recordingAttemptID_.reset();
  progress_.recordingStartRetryOrdinal = 0;

  // What this capture heard, with what a stalled predecessor held for it.
  std::vector<float> heard = std::move(monitor_.heldStallSamples);
  monitor_.heldStallSamples.clear();
  heard.insert(heard.end(), samples.begin(), samples.end());
  bool growingBackupSettled = false;
  auto keepBackup = [&] {
    const auto previous = std::exchange(monitor_.heldStallBackupID, std::nullopt);
    std::vector<std::string> parts;
    if (growingBackup) parts.push_back(*growingBackup);
    if (previous) parts.push_back(*previous);
    const auto saved =
        backups_.saveRecordingBackup(heard, {{"abortReason", std::string(reason)}}, std::move(parts));
    growingBackupSettled = true;
    // Without a whole copy the partial ones stay for the recovery at the next launch.
    if (!saved) return previous ? previous : growingBackup;
    backups_.settleGrowingBackup(growingBackup, saved);
    if (previous) backups_.removeBackup(*previous);
    return saved;
  };
  // A capture whose audio is not kept takes its growing backup with it.
  auto dropGrowingBackup = [&] {
    if (growingBackup && !growingBackupSettled) backups_.removeBackup(*growingBackup);
  };
  const std::string attemptText = attempt ? attempt->uuidString() : "unknown";
  std::string message(userMessage);
  if (reason.find("Tap callback stalled") != std::string_view::npos) {
    if (monitor_.consecutiveTapStalls == 0) {
      monitor_.consecutiveTapStalls = 1;
      const auto retryMode = mode == RecordingMode::toggle ? RecordingMode::toggle : RecordingMode::ptt;
      const bool pushToTalk = mode != RecordingMode::toggle;
      log_.warning(
          "recording.recovery.attempt", "Tap stall detected — attempting automatic recovery", "app",
          captureDiagnosticsMetadata({{"attemptID", attemptText},
                                      {"diagnostic", std::string(reason)},
                                      {"attempt", "1"},
                                      {"device", audioInput_.activeInputDeviceName.get()},
                                      {"retryMode", retryMode == RecordingMode::toggle ? "toggle" : "ptt"}},
                                     intent));
      monitor_.heldStallBackupID = heard.empty() ? monitor_.heldStallBackupID : keepBackup();
      dropGrowingBackup();
      monitor_.heldStallSamples = std::move(heard);
      main_.postAfter(kRestartDelay, [weak = weak_from_this(), retryMode, pushToTalk] {
        auto self = weak.lock();
        if (!self || self->state_.get() != State::ready) return;
        self->monitor_.restartingAfterStall = true;
        self->requestRecording(retryMode, pushToTalk, false);
        self->monitor_.restartingAfterStall = false;
      });
      return;
    }
    ++monitor_.consecutiveTapStalls;
    log_.error("recording.recovery.failed", "Automatic recovery failed — tap still stalled", "app",
               captureDiagnosticsMetadata({{"attemptID", attemptText},
                                           {"diagnostic", std::string(reason)},
                                           {"totalStalls", std::to_string(monitor_.consecutiveTapStalls)},
                                           {"device", audioInput_.activeInputDeviceName.get()}},
                                          intent));
    if (monitor_.consecutiveTapStalls >= 3)
      message = "Microphone not responding. Try quitting and reopening Tavrin.";
  }
  // An armed recording long enough to transcribe stays on disk for the recovery at launch.
  if (wasArmed && heard.size() > CaptureSession::kMaxTooShortSampleCount16k) keepBackup();
  dropGrowingBackup();
  monitor_.heldStallBackupID.reset();
  const bool routeChanged = containsIgnoringCase(reason, "route changed");
  const audio::AudioFailureReason failure{routeChanged
                                              ? audio::AudioFailureReason::Kind::captureCancelledByRouteChange
                                              : audio::AudioFailureReason::Kind::engineStartedNoBuffers,
                                          std::nullopt};
  controlPlane_.recordFailure(failure);
  neighbours_.setErrorMessage(message);
  resetCaptureState(false, true);
  // The card names what went wrong; the message above says what to do.
  pillPresenter_.presentPillError(pillErrorForCaptureStartFailure(failure));
  log_.error("recording.aborted", "Recording aborted", "app",
             captureDiagnosticsMetadata({{"attemptID", attemptText},
                                         {"diagnostic", std::string(reason)},
                                         {"capturedSamples", std::to_string(samples.size())}},
                                        intent));
}

}  // namespace tavrin::app
