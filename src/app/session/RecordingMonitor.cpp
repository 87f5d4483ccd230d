// The two timers that watch an armed capture: the level tick (every 0.05 s) turns the
// recorder's level into the pill's level, tracks audible input and the silence warning and
// enforces the duration limits; the health tick (every 0.2 s) hands the recorder's counters
// to the stall detection and writes a health record at most every 2.5 s.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/AppState.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/SessionFormat.h"
#include "platform/proc/ProcReaders.h"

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
          session.hasDetectedSpeechThisRecording ? AppState::kRetriggerSilenceTimeout
                                                 : AppState::kInitialSilenceTimeout};
}

}  // namespace

float AppState::displayLevel(float rms) {
  const double decibels = 20.0 * std::log10(std::max(static_cast<double>(rms), 0.00001));
  const double normalized = std::clamp((decibels + 50.0) / 45.0, 0.0, 1.0);
  return static_cast<float>(std::pow(normalized, 0.45));
}

// The installed sounds beside the executable, else the source tree's (a build run in place).
audio::SoundCues& AppState::soundCues() {
  if (!soundCues_)
    soundCues_ = std::make_unique<audio::SoundCues>(
        *soundCueLoader_,
        std::vector<std::filesystem::path>{
            audio::SoundCues::installedSoundsBeside(foundation::proc::executablePath()),
            audio::SoundCues::sourceTreeSounds()},
        environment_->defaults(), foundation::diagnosticLogWriter(environment_->sharedDiagnosticLog()),
        main_.clock());
  return *soundCues_;
}

void AppState::startLevelAndDiagnosticsTimers() {
  captureSession().lastTapCallbackCount = 0;
  captureSession().deadTapCheckStart.reset();
  captureSession().lastSampleCount = 0;
  captureSession().lastConversionErrorCount = 0;
  captureSession().brokenConverterCheckStart.reset();
  captureSession().brokenConverterStartErrorCount = 0;
  captureSession().lastHealthLogAt.reset();
  captureSession().cachedHealth = {};
  if (captureSession().levelTimer) captureSession().levelTimer->invalidate();
  if (captureSession().diagnosticsTimer) captureSession().diagnosticsTimer->invalidate();
  std::weak_ptr<AppState> weak = weak_from_this();
  captureSession().levelTimer = main_.scheduleRepeating(kLevelInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->levelTimerTick();
  });
  captureSession().diagnosticsTimer = main_.scheduleRepeating(kHealthInterval, [weak](runtime::Timer&) {
    if (auto self = weak.lock()) self->healthTick();
  });
  startLiveRecordingBackup();
}

void AppState::recordingStartedDirect(std::optional<foundation::Uuid> attemptID, RecordingMode mode,
                                      bool isPushToTalk) {
  logInfo("recording.started_direct", "Recording started from direct path", "app",
          captureDiagnosticsMetadata({{"attemptID", attemptID ? attemptID->uuidString() : "unknown"},
                                      {"mode", fmt::recordingModeName(mode)},
                                      {"context", isPushToTalk ? "ptt" : "toggle"}},
                                     captureSession().activeCaptureIntent));
}

void AppState::levelTimerTick() {
  if (captureSession().state.get() != State::recording) return;
  const auto now = main_.clock().now();
  if (captureSession().recordingStartedAt) {
    const double elapsed = fmt::seconds(now - *captureSession().recordingStartedAt);
    if (elapsed >= kMaxRecordingDurationSeconds) {
      logInfo("recording.max_duration", "Maximum recording duration reached — auto-stopping", "app",
              {{"seconds", std::to_string(static_cast<std::int64_t>(elapsed))}});
      soundCues().playSoundCue("stop", kStopCueVolume);
      stopRecordingAndTranscribe(std::nullopt);
      return;
    }
    if (elapsed >= kRecordingWarningSeconds && !captureSession().durationWarningActive.get())
      captureSession().durationWarningActive = true;
  }
  const float level = recorder_->currentLevel();
  processAudioLevel(captureSession().cachedHealth, now, level);
  sessionNeighbours->requestInitialLivePreviewDecode(*this, recorder_->sampleCount());
}

namespace {

// The metadata of the silence and health records.
foundation::DiagnosticLog::Metadata silenceMetadata(const AppState& state,
                                                    const std::optional<audio::AudioRouteSnapshot>& route,
                                                    const audio::AudioRecordingHealth& health, float rms,
                                                    const LevelWindow& window, double elapsedSeconds,
                                                    double silenceDuration, double timeout,
                                                    float meterLevel) {
  std::string device = state.audioInput().activeInputDeviceName.get();
  std::string systemDefault = state.audioInput().activeInputDeviceName.get();
  if (route) {
    const bool named = route->actualRouteDevice || route->systemDefaultDevice;
    device = named ? routeDevice(*route).name : "Unknown";
    if (route->systemDefaultDevice) systemDefault = route->systemDefaultDevice->name;
  }
  const auto windowSamples = state.captureSession().recentRMSValues.size();
  return {{"device", device},
          {"systemDefaultDevice", systemDefault},
          {"rms", fmt::fixed("%.4f", rms)},
          {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
          {"recentAverageRMS", fmt::fixed("%.4f", window.mean)},
          {"warningThresholdRMS", fmt::fixed("%.4f", AppState::kSilenceWarningRMSThreshold)},
          {"audioLevel", fmt::fixed("%.3f", meterLevel)},
          {"elapsedSeconds", fmt::fixed("%.1f", elapsedSeconds)},
          {"silenceDuration", fmt::fixed("%.1f", silenceDuration)},
          {"timeoutSeconds", fmt::fixed("%.1f", timeout)},
          {"phase", state.captureSession().hasDetectedSpeechThisRecording ? "retrigger" : "initial"},
          {"windowSamples", std::to_string(windowSamples)},
          {"windowSeconds", fmt::fixed("%.2f", static_cast<double>(windowSamples) * 0.05)},
          {"tapCallbacks", std::to_string(health.tapCallbackCount)},
          {"sampleCount", std::to_string(health.sampleCount)},
          {"conversionErrors", std::to_string(health.conversionErrorCount)},
          {"silenceFrames", std::to_string(health.silenceFrameCount)},
          {"hasReceivedAudio", fmt::flag(health.hasReceivedAudio)}};
}

}  // namespace

void AppState::processAudioLevel(const audio::AudioRecordingHealth& health, runtime::WallTime now,
                                 float level) {
  captureSession().smoothedAudioLevel =
      0.6F * captureSession().smoothedAudioLevel + 0.4F * displayLevel(level);
  audioLevelMeter_.update(captureSession().smoothedAudioLevel);
  if (captureSession().recentRMSValues.size() >= kLevelWindow)
    captureSession().recentRMSValues.erase(captureSession().recentRMSValues.begin());
  captureSession().recentRMSValues.push_back(level);
  const auto window = summarize(captureSession().recentRMSValues);
  if (window.peak >= kSilenceWarningRMSThreshold) {
    if (!captureSession().firstNonSilentAt) {
      captureSession().firstNonSilentAt = now;
      auto since = [&](const std::optional<runtime::WallTime>& start) {
        return start ? std::to_string(std::max<std::int64_t>(0, fmt::roundedMilliseconds(now - *start)))
                     : "0";
      };
      logInfo("recording.first_non_silent", "First non-silent audio observed", "audio",
              captureDiagnosticsMetadata(
                  {{"firstNonSilentMs", since(captureSession().recordingStartedAt)},
                   {"requestToFirstNonSilentMs", since(captureSession().recordingRequestedAt)},
                   {"recentMaxRMS", fmt::fixed("%.4f", window.peak)},
                   {"recentAverageRMS", fmt::fixed("%.4f", window.mean)}},
                  captureSession().activeCaptureIntent));
    }
    captureSession().lastSpeechDetectedAt = now;
    captureSession().hasDetectedSpeechThisRecording = true;
  }
  const auto [elapsedSeconds, silenceDuration, timeout] = silenceTiming(captureSession(), now);
  const bool silent = silenceDuration > timeout && elapsedSeconds > kInitialSilenceTimeout;
  const auto notice = pillPresenter_->transientFeedback().get();
  const bool warningShown =
      notice && std::holds_alternative<TransientPillState::SilenceWarning>(notice->value);
  if (silent == warningShown) return;
  auto metadata = silenceMetadata(*this, audioControlPlane_.routeSnapshot(), health, level, window,
                                  elapsedSeconds, silenceDuration, timeout, audioLevelMeter_.level.get());
  if (silent) {
    pillPresenter_->publishPillErrorState(std::nullopt);
    pillPresenter_->publishTransientFeedback(
        TransientPillState(TransientPillState::SilenceWarning{metadata["device"]}));
    pillPresenter_->refreshPill();
    captureSession().silenceWarningShownAt = now;
    logWarning("recording.silence.no_speech", "No audible input detected above silence threshold", "app",
               captureDiagnosticsMetadata(std::move(metadata), captureSession().activeCaptureIntent));
    return;
  }
  pillPresenter_->publishTransientFeedback(std::nullopt);
  if (captureSession().silenceWarningShownAt)
    metadata["warningDuration"] =
        fmt::fixed("%.1f", fmt::seconds(now - *captureSession().silenceWarningShownAt));
  captureSession().silenceWarningShownAt.reset();
  pillPresenter_->updatePillWindowVisibility();
  logInfo("recording.silence.recovered", "Audible input recovered after silence warning", "app",
          captureDiagnosticsMetadata(std::move(metadata), captureSession().activeCaptureIntent));
}

void AppState::healthTick() {
  if (captureSession().state.get() != State::recording) return;
  const auto now = main_.clock().now();
  const auto health = recorder_->health();
  captureSession().cachedHealth = health;
  if (detectStalledMicrophone(health, now)) return;
  if (health.tapCallbackCount > 0 && captureSession().consecutiveTapStalls >= 1) {
    logInfo(
        "recording.recovery.success",
        "Audio tap recovered after " + std::to_string(captureSession().consecutiveTapStalls) + " stall(s)",
        "app", {{"tapCallbacks", std::to_string(health.tapCallbackCount)}});
    captureSession().consecutiveTapStalls = 0;
  }
  captureSession().lastTapCallbackCount = health.tapCallbackCount;
  captureSession().lastSampleCount = health.sampleCount;
  captureSession().lastConversionErrorCount = health.conversionErrorCount;
  if (captureSession().lastHealthLogAt &&
      fmt::seconds(now - *captureSession().lastHealthLogAt) < kHealthLogInterval)
    return;
  captureSession().lastHealthLogAt = now;
  const auto window = summarize(captureSession().recentRMSValues);
  const auto [elapsedSeconds, silenceDuration, timeout] = silenceTiming(captureSession(), now);
  auto metadata = silenceMetadata(*this, audioControlPlane_.routeSnapshot(), health, window.peak, window,
                                  elapsedSeconds, silenceDuration, timeout, audioLevelMeter_.level.get());
  const auto notice = pillPresenter_->transientFeedback().get();
  metadata["warningVisible"] =
      fmt::flag(notice && std::holds_alternative<TransientPillState::SilenceWarning>(notice->value));
  logInfo("recording.health", "Recording health snapshot", "app",
          captureDiagnosticsMetadata(std::move(metadata), captureSession().activeCaptureIntent));
}

}  // namespace tavrin::app
