#include "audio/AudioRecorder.h"

#include <cstdio>

namespace tavrin::audio {
namespace {

constexpr std::string_view kCategory = "audio";

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string flagText(bool value) { return value ? "true" : "false"; }

}  // namespace

AudioRecorder::AudioRecorder(AudioInputUnitOpening& units, runtime::Executor& background,
                             runtime::Executor& timers, LogFunction log)
    : units_(units), timers_(timers), log_(std::move(log)), engineQueue_(background) {
  if (!log_) log_ = [](auto&&...) {};
}

AudioRecorder::~AudioRecorder() { releaseEngine(); }

template <class F>
auto AudioRecorder::onEngineQueue(F&& work) {
  if (engineQueue_.isCurrent()) return work();
  return engineQueue_.sync(std::forward<F>(work));
}

runtime::Task<> AudioRecorder::startRecording(bool isBuiltInMic, bool isBluetooth,
                                              std::optional<AudioDeviceID> boundInputDeviceID,
                                              bool meterOnly) {
  auto started = beginStart({isBuiltInMic, isBluetooth, boundInputDeviceID, meterOnly});
  co_await started;
}

runtime::Completion<> AudioRecorder::beginStart(const StartRequest& request) {
  auto decision = std::make_shared<LockedFlag>();
  runtime::Completion<> done;
  // The watchdog counts from the request, so a start queued behind a blocked set-up is
  // answered within the limit too.
  auto watchdog = std::make_shared<runtime::Timer>();
  *watchdog = timers_.postAfter(kSetupTimeout, [decision, done, log = log_]() mutable {
    if (!decision->claim()) return;
    log(kCategory, LogLevel::error, "audio.engine.start_timeout",
        "PulseAudio setup blocked for >5s on engineQueue", {});
    done.reject(std::make_exception_ptr(RecorderError(RecorderError::Kind::engineStartTimedOut)));
  });
  engineQueue_.post([this, request, decision, done, watchdog]() mutable {
    startOnEngineQueue(request, *decision, done, *watchdog);
  });
  return done;
}

void AudioRecorder::startOnEngineQueue(const StartRequest& request, LockedFlag& decision,
                                       runtime::Completion<>& done, runtime::Timer& watchdog) {
  if (decision.isSet()) return;
  capture_.resetCaptureState(request.meterOnly);
  if (unit_ && !unitFailed_.load()) {
    if (!decision.claim()) return;
    watchdog.invalidate();
    if (request.meterOnly) {
      log_(kCategory, LogLevel::info, "audio.meter.start_warm",
           "Meter-only capture started from warm PulseAudio capture", {});
    } else {
      log_(kCategory, LogLevel::info, "audio.recording.start_warm",
           "Recording started from warm PulseAudio capture", {});
    }
    done.resolve();
    return;
  }
  releaseOnEngineQueue();
  // A failure from here on concerns the unit opened below.
  ++unitGeneration_;
  unitFailed_.store(false);
  const std::string authorization = units_.microphoneAuthorization();
  std::unique_ptr<AudioInputUnit> unit;
  try {
    unit = units_.openInputUnit(request.boundInputDeviceID, *this);
  } catch (const RecorderError& error) {
    if (error.kind() == RecorderError::Kind::inputDeviceBindingFailed) {
      log_(kCategory, LogLevel::error, "audio.input.direct_bind_failed",
           "Failed to bind PulseAudio capture to input device",
           {{"deviceID",
             request.boundInputDeviceID ? std::to_string(*request.boundInputDeviceID) : "systemDefault"},
            {"status", std::to_string(error.status().value_or(0))}});
    }
    if (!decision.claim()) return;
    watchdog.invalidate();
    log_(kCategory, LogLevel::error, "audio.engine.start_failed", "Failed to start PulseAudio capture",
         {{"error", error.errorDescription()}});
    done.reject(std::current_exception());
    return;
  }
  // A set-up that finishes after the watchdog answered is undone before it delivers anything.
  if (!decision.claim()) return;
  watchdog.invalidate();
  publishUnit(std::move(unit), request, authorization);
  done.resolve();
}

void AudioRecorder::publishUnit(std::unique_ptr<AudioInputUnit> unit, const StartRequest& request,
                                const std::string& authorization) {
  const auto format = unit->format();
  const auto deviceID = unit->deviceID();
  const std::string mode = units_.microphoneMode();
  log_(kCategory, LogLevel::info, "audio.input.direct_bind_applied",
       "Bound PulseAudio capture to input device without changing system default",
       {{"deviceID", std::to_string(deviceID)}});
  unit_ = std::move(unit);
  {
    std::lock_guard guard(stateLock_);
    lastMicrophoneMode_ = mode;
    routeDiagnostics_ = AudioRouteDiagnostics{format.sampleRate, format.channelCount, mode};
  }
  unitPublished_.store(true, std::memory_order_release);
  log_(kCategory, LogLevel::info, "audio.recording.start", "PulseAudio capture started",
       {{"deviceID", std::to_string(deviceID)},
        {"boundInputDeviceID",
         request.boundInputDeviceID ? std::to_string(*request.boundInputDeviceID) : "systemDefault"},
        {"isBuiltInMic", flagText(request.isBuiltInMic)},
        {"isBluetooth", flagText(request.isBluetooth)},
        {"micStatus", authorization},
        {"sampleRate", formatted("%.0f", format.sampleRate)},
        {"channels", std::to_string(format.channelCount)},
        {"micMode", mode}});
}

std::vector<float> AudioRecorder::stopRecording() {
  capture_.beginStop();
  auto samples = takeSamples("audio.recording.stop", "Recording stopped");
  releaseEngine();
  return samples;
}

std::vector<float> AudioRecorder::stopKeepingWarm() {
  capture_.beginStop();
  return takeSamples("audio.recording.stop_warm", "Recording stopped (PulseAudio kept warm)");
}

std::vector<float> AudioRecorder::takeSamples(std::string_view eventCode, std::string_view message) {
  auto taken = capture_.takeSamples();
  log_(kCategory, LogLevel::info, eventCode, message,
       {{"durationSeconds", formatted("%.1f", static_cast<double>(taken.samples.size()) / 16'000.0)},
        {"sampleCount", std::to_string(taken.samples.size())},
        {"tapCallbacks", std::to_string(taken.tapCallbackCount)},
        {"conversionErrors", std::to_string(taken.conversionErrorCount)},
        {"receivedAudio", flagText(taken.hasReceivedAudio)},
        {"silenceFrames", std::to_string(taken.silenceFrameCount)}});
  return std::move(taken.samples);
}

bool AudioRecorder::hasLiveUnit() {
  if (unitFailed_.load()) return false;
  return onEngineQueue([this] { return unit_ != nullptr && !unitFailed_.load(); });
}

void AudioRecorder::releaseEngine() {
  onEngineQueue([this] { releaseOnEngineQueue(); });
}

void AudioRecorder::releaseOnEngineQueue() {
  unitPublished_.store(false, std::memory_order_release);
  unit_.reset();
  std::lock_guard guard(stateLock_);
  routeDiagnostics_.reset();
}

std::optional<AudioRouteDiagnostics> AudioRecorder::currentRouteDiagnostics() const {
  std::lock_guard guard(stateLock_);
  return routeDiagnostics_;
}

void AudioRecorder::setInputFailureHandler(InputFailureHandler handler) {
  std::lock_guard guard(stateLock_);
  failureHandler_ = std::move(handler);
}

void AudioRecorder::renderInput(const float* interleaved, std::uint32_t frameCount,
                                const AudioInputFormat& format) noexcept {
  if (!unitPublished_.load(std::memory_order_acquire)) return;
  capture_.renderInput(interleaved, frameCount, format.channelCount, format.sampleRate);
}

// The failed unit is released on the engine queue, unless a newer unit has replaced it by then.
void AudioRecorder::inputFailed(const std::string& reason) noexcept {
  unitFailed_.store(true);
  engineQueue_.post([this, generation = unitGeneration_.load()] {
    if (generation == unitGeneration_.load() && unitFailed_.load()) releaseOnEngineQueue();
  });
  InputFailureHandler handler;
  {
    std::lock_guard guard(stateLock_);
    handler = failureHandler_;
  }
  if (handler) handler(reason);
}

}  // namespace tavrin::audio
