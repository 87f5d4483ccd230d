// The audio reset: it tears the audio path down (the monitor, the warm unit, the recorder, the
// muting, the audio preflight and the capture's start) and refreshes the devices 0.3 s later;
// and the recorder's report of a failed input, raised as an audio lifecycle event. Main
// executor, except that report.
#include "app/audio/AudioInput.h"
#include "foundation/JsonEnum.h"

namespace tavrin::app {

namespace {

constexpr auto kResetSettleDelay = std::chrono::milliseconds(300);

std::string resetReasonName(AudioResetReason reason) { return std::string(foundation::wireValue(reason)); }

}  // namespace

void AudioInput::performAudioReset(AudioResetReason reason, bool keepError) {
  log_.info("audio.reset.started", "Audio reset started", kInputLogCategory,
            {{"reason", resetReasonName(reason)},
             {"state", neighbours_->stateDiagnosticName()},
             {"recordingMode", std::string(foundation::wireValue(neighbours_->recordingMode()))},
             {"activeDevice", activeInputDeviceName.get()},
             {"activeUID", activeInputDeviceUID.get()}});
  const auto attempt = neighbours_->recordingAttemptID();
  neighbours_->stopLevelMonitoring();
  cancelWarmEngineIdleTimer();
  recorder_->stopRecording();
  if (attempt) endSystemOutputMuting(*attempt, "audio_reset");
  clearWarmEngineRoute();
  audioNeedsReset = false;
  neighbours_->endCaptureForAudioReset();
  controlPlane_.enterPhase(audio::CaptureStartupPhase::idle);
  if (!keepError && reason != AudioResetReason::startFailed && neighbours_->clearErrorMessage())
    controlPlane_.clearFailure();
  main_.postAfter(kResetSettleDelay, [weak = weak_from_this(), reason] {
    if (auto self = weak.lock()) self->resetAudioAfterLifecycleEvent(reason);
  });
}

void AudioInput::resetAudioAfterLifecycleEvent(AudioResetReason reason) {
  refreshInputDevices();
  if (!neighbours_->isTranscribing()) neighbours_->refreshReadinessState();
  if (availableInputDevices.get().empty())
    log_.warning("audio.reset.no_devices", "No input devices available after reset", kInputLogCategory,
                 {{"reason", resetReasonName(reason)}});
  log_.info("audio.reset.completed", "Audio reset completed", kInputLogCategory,
            {{"reason", resetReasonName(reason)},
             {"activeDevice", activeInputDeviceName.get()},
             {"activeUID", activeInputDeviceUID.get()}});
}

void AudioInput::installEngineFailureHandler() {
  // Called on the recorder's thread: nothing here may keep this object alive there.
  recorder_->setInputFailureHandler([&main = main_, weak = weak_from_this()](const std::string&) {
    postEngineConfigurationChange(main, weak);
  });
}

void AudioInput::handleEngineConfigurationChange() { postEngineConfigurationChange(main_, weak_from_this()); }

void AudioInput::postEngineConfigurationChange(runtime::RunLoop& main, std::weak_ptr<AudioInput> weak) {
  main.post([weak = std::move(weak)] {
    if (auto self = weak.lock())
      self->neighbours_->handleAudioLifecycleEvent(AudioResetReason::engineConfigChanged);
  });
}

}  // namespace tavrin::app
