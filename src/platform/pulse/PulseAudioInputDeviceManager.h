#pragma once
// Input devices from the PulseAudio server: every source that is not the monitor of an output,
// the server's default source, and change events from the connection's subscription. Each call
// queries the server afresh. Any thread except the connection's event thread.

#include <memory>

#include "audio/AudioInputDeviceManaging.h"

namespace tavrin::platform::pulse {

class PulseConnection;

class PulseAudioInputDeviceManager final : public audio::AudioInputDeviceManaging {
 public:
  // `connection` may be null when the server could not be reached: queries then fail and the
  // microphone counts as refused.
  explicit PulseAudioInputDeviceManager(std::shared_ptr<PulseConnection> connection);

  std::vector<audio::AudioInputDeviceInfo> availableInputDevices() override;
  std::optional<audio::AudioInputDeviceInfo> defaultInputDevice() override;
  runtime::Subscription observeDeviceChanges(std::function<void()> onChange) override;
  audio::MicrophoneAuthorization microphoneAuthorization() override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace tavrin::platform::pulse
