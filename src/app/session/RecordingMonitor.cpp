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
  const double elapsed = session.recordingStartedAt ? fmt::seconds(now - *session.recordingStartedAt) : 0.0;
  return {elapsed, session.lastSpeechDetectedAt ? fmt::seconds(now - *session.lastSpeechDetectedAt) : elapsed,
          session.hasDetectedSpeechThisRecording ? CaptureSession::kRetriggerSilenceTimeout
                                                 : CaptureSession::kInitialSilenceTimeout};
}

}  // namespace

float CaptureSession::displayLevel(float rms) {
  const double decibels = 20.0 * std::log10(std::max(static_cast<double>(rms), 0.00001));
  const double normalized = std::clamp((decibels + 50.0) / 45.0, 0.0, 1.0);
  return static_cast<float>(std::pow(normalized, 0.45));
}

void CaptureSession::startLevelAndDiagnosticsTimers() {
  lastTapCallbackCount = 0;
  deadTapCheckStart.reset();
  lastSampleCount = 0;
  lastConversionErrorCount = 0;
  brokenConverterCheckStart.reset();
  brokenConverterStartErrorCount = 0;
  lastHealthLogAt.reset();
  cachedHealth = {};
  if (levelTimer) levelTimer->invalidate();
  if (diagnosticsTimer) diagnosticsTimer->invalidate();
  std::weak_ptr<CaptureSession> weak = weak_from_this();
  levelTimer = main_.scheduleRepeating(kLevelInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->levelTimerTick();
  });
  diagnosticsTimer = main_.scheduleRepeating(kHealthInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->healthTick();
  });
  backups_.startLiveRecordingBackup();
}

void CaptureSession::levelTimerTick() {
  if (state.get() != State::recording) return;
  const auto now = main_.clock().now();
  if (recordingStartedAt) {
    const double elapsed = fmt::seconds(now - *recordingStartedAt);
    if (elapsed >= kMaxRecordingDurationSeconds) {
      logInfo("recording.max_duration", "Maximum recording duration reached — auto-stopping", "app",
              {{"seconds", std::to_string(static_cast<std::int64_t>(elapsed))}});
      neighbours_.playSoundCue("stop", kStopCueVolume);
      stopRecordingAndTranscribe(std::nullopt);
      return;
    }
    if (elapsed >= kRecordingWarningSeconds && !durationWarningActive.get()) durationWarningActive = true;
  }
  const float level = recorder_->currentLevel();
  processAudioLevel(cachedHealth, now, level);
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
  const auto windowSamples = session.recentRMSValues.size();
  return {{"device", device},
          {"systemDefaultDevice", systemDefault},
          {"rms", fmt::fixed("%.4f", rms)},
          {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
          {"recentAverageRMS", fmt::fixed("%.4f", window.mean)},
          {"warningThresholdRMS", fmt::fixed("%.4f", CaptureSession::kSilenceWarningRMSThreshold)},
          {"audioLevel", fmt::fixed("%.3f", meterLevel)},
          {"elapsedSeconds", fmt::fixed("%.1f", elapsedSeconds)},
          {"silenceDuration", fmt::fixed("%.1f", silenceDuration)},
          {"timeoutSeconds", fmt::fixed("%.1f", timeout)},
          {"phase", session.hasDetectedSpeechThisRecording ? "retrigger" : "initial"},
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
  smoothedAudioLevel = 0.6F * smoothedAudioLevel + 0.4F * displayLevel(level);
  levelMeter_.update(smoothedAudioLevel);
  if (recentRMSValues.size() >= kLevelWindow) recentRMSValues.erase(recentRMSValues.begin());
  recentRMSValues.push_back(level);
  const auto window = summarize(recentRMSValues);
  if (window.peak >= kSilenceWarningRMSThreshold) {
    if (!firstNonSilentAt) {
      firstNonSilentAt = now;
      auto since = [&](const std::optional<runtime::WallTime>& start) {
        return start ? std::to_string(std::max<std::int64_t>(0, fmt::roundedMilliseconds(now - *start)))
                     : "0";
      };
      logInfo("recording.first_non_silent", "First non-silent audio observed", "audio",
              captureDiagnosticsMetadata({{"firstNonSilentMs", since(recordingStartedAt)},
                                          {"requestToFirstNonSilentMs", since(recordingRequestedAt)},
                                          {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
                                          {"recentAverageRMS", fmt::fixed("%.4f", window.mean)}},
                                         activeCaptureIntent));
    }
    lastSpeechDetectedAt = now;
    hasDetectedSpeechThisRecording = true;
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
    silenceWarningShownAt = now;
    logWarning("recording.silence.no_speech", "No audible input detected above silence threshold", "app",
               captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent));
    return;
  }
  if (silenceWarningShownAt)
    metadata["warningDuration"] = fmt::fixed("%.1f", fmt::seconds(now - *silenceWarningShownAt));
  silenceWarningShownAt.reset();
  dismissTransientFeedback();
  logInfo("recording.silence.recovered", "Audible input recovered after silence warning", "app",
          captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent));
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
  if (state.get() != State::recording) return;
  const auto now = main_.clock().now();
  const auto health = recorder_->health();
  cachedHealth = health;
  if (detectStalledMicrophone(health, now)) return;
  if (health.tapCallbackCount > 0 && consecutiveTapStalls >= 1) {
    logInfo("recording.recovery.success",
            "Audio tap recovered after " + std::to_string(consecutiveTapStalls) + " stall(s)", "app",
            {{"tapCallbacks", std::to_string(health.tapCallbackCount)}});
    consecutiveTapStalls = 0;
  }
  lastTapCallbackCount = health.tapCallbackCount;
  lastSampleCount = health.sampleCount;
  lastConversionErrorCount = health.conversionErrorCount;
  if (lastHealthLogAt && fmt::seconds(now - *lastHealthLogAt) < kHealthLogInterval) return;
  lastHealthLogAt = now;
  const auto window = summarize(recentRMSValues);
  const auto [elapsedSeconds, silenceDuration, timeout] = silenceTiming(*this, now);
  auto metadata =
      silenceMetadata(*this, audioInput_.activeInputDeviceName.get(), controlPlane_.routeSnapshot(), health,
                      window.peak, window, elapsedSeconds, silenceDuration, timeout, levelMeter_.level.get());
  const auto notice = pillPresenter_.transientFeedback().get();
  metadata["warningVisible"] =
      fmt::flag(notice && std::holds_alternative<TransientPillState::SilenceWarning>(notice->value));
  logInfo("recording.health", "Recording health snapshot", "app",
          captureDiagnosticsMetadata(std::move(metadata), activeCaptureIntent));
}

}  // namespace tavrin::app
