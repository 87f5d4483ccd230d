// The microphone the user picks for this run of the app: automatic routing, the system
// default, or one named device. Never stored and never changes the desktop's default input;
// a choice made during a capture is not taken. Main executor.
#include <algorithm>

#include "app/audio/AudioInput.h"

namespace tavrin::app {

void AudioInput::selectRoutedInputForSession(audio::MicrophoneSelectionOption option, std::string_view reason,
                                             std::string_view eventCode, std::string_view message) {
  if (neighbours_->isCaptureInProgress()) return;
  microphoneSelection = option;
  sessionSelectedInputDeviceID.reset();
  refreshInputDevices();
  invalidateWarmEngine(reason);
  controlPlane_.resetRoute();
  log_.info(
      eventCode, message, kInputLogCategory,
      {{"activeInputName", activeInputDeviceName.get()}, {"activeInputUID", activeInputDeviceUID.get()}});
}

void AudioInput::selectAutomaticInputForSession() {
  selectRoutedInputForSession(audio::MicrophoneSelectionOption::automatic(), "manual_automatic",
                              "audio.input.manual.automatic", "Automatic input selected for current session");
}

void AudioInput::selectSystemDefaultInputForSession() {
  selectRoutedInputForSession(audio::MicrophoneSelectionOption::systemDefault(), "manual_system_default",
                              "audio.input.manual.system_default",
                              "System default input selected for current session");
}

void AudioInput::selectNamedInputForSession(audio::AudioDeviceID deviceID) {
  if (neighbours_->isCaptureInProgress()) return;
  refreshInputDevices();
  const auto& devices = availableInputDevices.get();
  const auto found = std::ranges::find(devices, deviceID, &audio::AudioInputDeviceInfo::id);
  if (found == devices.end()) {
    log_.warning("audio.input.selection.failed", "Requested input device not found", kInputLogCategory,
                 {{"deviceID", std::to_string(deviceID)}});
    return;
  }
  if (!found->isAvailable) {
    log_.warning(
        "audio.input.selection.failed", "Requested input device is unavailable", kInputLogCategory,
        {{"deviceID", std::to_string(deviceID)}, {"deviceName", found->name}, {"deviceUID", found->uid}});
    return;
  }
  const auto device = *found;
  microphoneSelection = audio::MicrophoneSelectionOption::device(deviceID);
  sessionSelectedInputDeviceID = deviceID;
  invalidateWarmEngine("manual_explicit_selection");
  const auto& systemDefault = activeInputDeviceID.get();
  log_.info("audio.input.manual.selected",
            "Input device selected for Tavrin capture without changing the system default input",
            kInputLogCategory,

            {{"deviceID", std::to_string(deviceID)},
             {"deviceName", device.name},
             {"deviceUID", device.uid},
             {"isBuiltIn", device.isBuiltIn ? "true" : "false"},
             {"systemDefaultDeviceID", systemDefault ? std::to_string(*systemDefault) : "unknown"},
             {"systemDefaultDeviceUID", activeInputDeviceUID.get()}});
}

}  // namespace tavrin::app
