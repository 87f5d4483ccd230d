// The two timers that watch an armed capture: the level tick (every 0.05 s) turns the
// recorder's level into the pill's level, tracks audible input and the silence warning and
// enforces the duration limits; the health tick (every 0.2 s) hands the recorder's counters
// to the stall detection and writes a health record at most every 2.5 s.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/RecordingBackups.h"
#include "app/session/CaptureStartInputs.h"
#include "app/session/SessionFormat.h"

namespace tavrin::app {

namespace {

namespace fmt = session_format;

constexpr runtime::Duration kLevelInterval = std::chrono::milliseconds(50);
constexpr runtime::Duration kHealthInterval = std::chrono::milliseconds(200);
constexpr double kHealthLogInterval = 2.5;
constexpr std::size_t kLevelWindow = 20;
constexpr float kStopCueVolume = 0.3F;
constexpr float kSilenceWarningRMSThreshold = 0.005F;
constexpr double kInitialSilenceTimeout = 6.0;
constexpr double kRetriggerSilenceTimeout = 8.0;
constexpr double kRecordingWarningSeconds = 480.0;
constexpr double kMaxRecordingDurationSeconds = 600.0;

struct LevelWindow {
  float peak = 0;
  float mean = 0;
};

LevelWindow summarize(const std::vector<float>& values) {
  if (values.empty()) return {};
  return {*std::ranges::max_element(values),
          std::accumulate(values.begin(), values.end(), 0.0F) / static_cast<float>(values.size())};
}

// How long the capture has run and been silent, and the silence time-out in force, in seconds.
struct SilenceTiming {
  double elapsedSeconds = 0;
  double silenceDuration = 0;
  double timeout = 0;
};

SilenceTiming silenceTiming(const CaptureSession& session, runtime::WallTime now) {
  const auto& progress = session.progress();
  const double elapsed = progress.recordingStartedAt ? fmt::seconds(now - *progress.recordingStartedAt) : 0.0;
  return {elapsed,
          progress.lastSpeechDetectedAt ? fmt::seconds(now - *progress.lastSpeechDetectedAt) : elapsed,
          progress.hasDetectedSpeechThisRecording ? kRetriggerSilenceTimeout : kInitialSilenceTimeout};
}

}  // namespace

float CaptureSession::displayLevel(float rms) {
  const double decibels = 20.0 * std::log10(std::max(static_cast<double>(rms), 0.00001));
  const double normalized = std::clamp((decibels + 50.0) / 45.0, 0.0, 1.0);
  return static_cast<float>(std::pow(normalized, 0.45));
}

void CaptureSession::startLevelAndDiagnosticsTimers() {
  monitor_.lastTapCallbackCount = 0;
  monitor_.deadTapCheckStart.reset();
  monitor_.lastSampleCount = 0;
  monitor_.lastConversionErrorCount = 0;
  monitor_.brokenConverterCheckStart.reset();
  monitor_.brokenConverterStartErrorCount = 0;
  monitor_.lastHealthLogAt.reset();
  monitor_.cachedHealth = {};
  if (monitor_.levelTimer) monitor_.levelTimer->invalidate();
  if (monitor_.diagnosticsTimer) monitor_.diagnosticsTimer->invalidate();
  std::weak_ptr<CaptureSession> weak = weak_from_this();
  monitor_.levelTimer = main_.scheduleRepeating(kLevelInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->levelTimerTick();
  });
  monitor_.diagnosticsTimer = main_.scheduleRepeating(kHealthInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->healthTick();
  });
  backups_.startLiveRecordingBackup();
}

void CaptureSession::levelTimerTick() {
  if (state_.get() != State::recording) return;
  const auto now = main_.clock().now();
  if (progress_.recordingStartedAt) {
    const double elapsed = fmt::seconds(now - *progress_.recordingStartedAt);
    if (elapsed >= kMaxRecordingDurationSeconds) {
      log_.info("recording.max_duration", "Maximum recording duration reached — auto-stopping", "app",
                {{"seconds", std::to_string(static_cast<std::int64_t>(elapsed))}});
      neighbours_.playSoundCue("stop", kStopCueVolume);
      stopRecordingAndTranscribe(std::nullopt);
      return;
    }
    if (elapsed >= kRecordingWarningSeconds && !durationWarningActive_.get()) durationWarningActive_ = true;
  }
  const float level = recorder_->currentLevel();
  processAudioLevel(monitor_.cachedHealth, now, level);
  neighbours_.requestInitialLivePreviewDecode(recorder_->sampleCount());
}

namespace {

// The metadata of the silence and health records.
foundation::DiagnosticLog::Metadata silenceMetadata(const CaptureSession& session, std::string inputName,
                                                    const std::optional<audio::AudioRouteSnapshot>& route,
                                                    const audio::AudioRecordingHealth& health, float rms,
                                                    const LevelWindow& window, double elapsedSeconds,
                                                    double silenceDuration, double timeout,
                                                    float meterLevel) {
  std::string device = inputName;
  std::string systemDefault = std::move(inputName);
  if (route) {
    const bool named = route->actualRouteDevice || route->systemDefaultDevice;
    device = named ? routeDevice(*route).name : "Unknown";
    if (route->systemDefaultDevice) systemDefault = route->systemDefaultDevice->name;
  }
  const auto windowSamples = session.progress().recentRMSValues.size();
  return {{"device", device},
          {"systemDefaultDevice", systemDefault},
          {"rms", fmt::fixed("%.4f", rms)},
          {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
          {"recentAverageRMS", fmt::fixed("%.4f", window.mean)},
          {"warningThresholdRMS", fmt::fixed("%.4f", kSilenceWarningRMSThreshold)},
          {"audioLevel", fmt::fixed("%.3f", meterLevel)},
          {"elapsedSeconds", fmt::fixed("%.1f", elapsedSeconds)},
          {"silenceDuration", fmt::fixed("%.1f", silenceDuration)},
          {"timeoutSeconds", fmt::fixed("%.1f", timeout)},
          {"phase", session.progress().hasDetectedSpeechThisRecording ? "retrigger" : "initial"},
          {"windowSamples", std::to_string(windowSamples)},
          {"windowSeconds", fmt::fixed("%.2f", static_cast<double>(windowSamples) * 0.05)},
          {"tapCallbacks", std::to_string(health.tapCallbackCount)},
          {"sampleCount", std::to_string(health.sampleCount)},
          {"conversionErrors", std::to_string(health.conversionErrorCount)},
          {"silenceFrames", std::to_string(health.silenceFrameCount)},
          {"hasReceivedAudio", fmt::flag(health.hasReceivedAudio)}};
}

}  // namespace

void CaptureSession::processAudioLevel(const audio::AudioRecordingHealth& health, runtime::WallTime now,
                                       float level) {
  monitor_.smoothedAudioLevel = 0.6F * monitor_.smoothedAudioLevel + 0.4F * displayLevel(level);
  levelMeter_.update(monitor_.smoothedAudioLevel);
  if (progress_.recentRMSValues.size() >= kLevelWindow)
    progress_.recentRMSValues.erase(progress_.recentRMSValues.begin());
  progress_.recentRMSValues.push_back(level);
  const auto window = summarize(progress_.recentRMSValues);
  if (window.peak >= kSilenceWarningRMSThreshold) {
    if (!progress_.firstNonSilentAt) {
      progress_.firstNonSilentAt = now;
      auto since = [&](const std::optional<runtime::WallTime>& start) {
        return start ? std::to_string(std::max<std::int64_t>(0, fmt::roundedMilliseconds(now - *start)))
                     : "0";
      };
      log_.info(
          "recording.first_non_silent", "First non-silent audio observed", "audio",
          captureDiagnosticsMetadata({{"firstNonSilentMs", since(progress_.recordingStartedAt)},
                                      {"requestToFirstNonSilentMs", since(progress_.recordingRequestedAt)},
                                      {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
                                      {"recentAverageRMS", fmt::fixed("%.4f", window.mean)}},
                                     activeCaptureIntent_));
    }
    progress_.lastSpeechDetectedAt = now;
    progress_.hasDetectedSpeechThisRecording = true;
  }
  const auto [elapsedSeconds, silenceDuration, timeout] = silenceTiming(*this, now);
  const bool silent = silenceDuration > timeout && elapsedSeconds > kInitialSilenceTimeout;
  const auto notice = pillPresenter_.transientFeedback().get();
  const bool warningShown =
      notice && std::holds_alternative<TransientPillState::SilenceWarning>(notice->value);
  if (silent == warningShown) return;
  auto metadata =
      silenceMetadata(*this, audioInput_.activeInputDeviceName.get(), controlPlane_.routeSnapshot(), health,
                      level, window, elapsedSeconds, silenceDuration, timeout, levelMeter_.level.get());
  if (silent) {
    showSilenceWarning(metadata["device"]);
    progress_.silenceWarningShownAt = now;
    log_.warning("recording.silence.no_speech", "No audible input detected above silence threshold", "app",
                 captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
    return;
  }
  if (progress_.silenceWarningShownAt)
    metadata["warningDuration"] = fmt::fixed("%.1f", fmt::seconds(now - *progress_.silenceWarningShownAt));
  progress_.silenceWarningShownAt.reset();
  dismissTransientFeedback();
  log_.info("recording.silence.recovered", "Audible input recovered after silence warning", "app",
            captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
}

// The silence warning shows over any card.
void CaptureSession::showSilenceWarning(std::string deviceName) {
  pillPresenter_.publishPillErrorState(std::nullopt);
  pillPresenter_.publishTransientFeedback(
      TransientPillState(TransientPillState::SilenceWarning{std::move(deviceName)}));
  pillPresenter_.refreshPill();
}

void CaptureSession::dismissTransientFeedback() {
  pillPresenter_.publishTransientFeedback(std::nullopt);
  pillPresenter_.updatePillWindowVisibility();
}

void CaptureSession::healthTick() {
  if (state_.get() != State::recording) return;
  const auto now = main_.clock().now();
  const auto health = recorder_->health();
  monitor_.cachedHealth = health;
  if (detectStalledMicrophone(health, now)) return;
  if (health.tapCallbackCount > 0 && monitor_.consecutiveTapStalls >= 1) {
    log_.info("recording.recovery.success",
              "Audio tap recovered after " + std::to_string(monitor_.consecutiveTapStalls) + " stall(s)",
              "app", {{"tapCallbacks", std::to_string(health.tapCallbackCount)}});
    monitor_.consecutiveTapStalls = 0;
  }
  monitor_.lastTapCallbackCount = health.tapCallbackCount;
  monitor_.lastSampleCount = health.sampleCount;
  monitor_.lastConversionErrorCount = health.conversionErrorCount;
  if (monitor_.lastHealthLogAt && fmt::seconds(now - *monitor_.lastHealthLogAt) < kHealthLogInterval) return;
  monitor_.lastHealthLogAt = now;
  const auto window = summarize(progress_.recentRMSValues);
  const auto [elapsedSeconds, silenceDuration, timeout] = silenceTiming(*this, now);
  auto metadata =
      silenceMetadata(*this, audioInput_.activeInputDeviceName.get(), controlPlane_.routeSnapshot(), health,
                      window.peak, window, elapsedSeconds, silenceDuration, timeout, levelMeter_.level.get());
  const auto notice = pillPresenter_.transientFeedback().get();
  metadata["warningVisible"] =
      fmt::flag(notice && std::holds_alternative<TransientPillState::SilenceWarning>(notice->value));
  log_.info("recording.health", "Recording health snapshot", "app",
            captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent_));
}

}  // namespace tavrin::app
