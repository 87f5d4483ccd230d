#pragma once
// Output devices on PulseAudio for the muter: sinks, found by name (their UID); the mute flag on
// the main element and one volume per channel (the sink's channel volumes, 1.0 = 100 %); a
// sink "runs" while something plays on it. Every call asks the server afresh. Any thread
// except the connection's event thread.

#include <memory>

#include "audio/SystemAudioOutputControlling.h"

namespace tavrin::platform::pulse {

class PulseConnection;

class PulseSystemAudioOutputController final : public audio::SystemAudioOutputControlling {
 public:
  // `connection` may be null when the server could not be reached: every call then fails.
  explicit PulseSystemAudioOutputController(std::shared_ptr<PulseConnection> connection);

  audio::OutputDeviceDescription defaultOutputDevice() override;
  std::optional<audio::OutputDeviceDescription> device(const std::string& uid) override;
  std::optional<bool> isRunningSomewhere(std::uint32_t deviceID) override;
  std::vector<std::uint32_t> outputChannels(std::uint32_t deviceID) override;
  bool hasSettableProperty(std::uint32_t deviceID, const audio::SystemAudioControlAddress& address) override;
  std::uint32_t uint32Value(std::uint32_t deviceID, const audio::SystemAudioControlAddress& address) override;
  float float32Value(std::uint32_t deviceID, const audio::SystemAudioControlAddress& address) override;
  void setUInt32Value(std::uint32_t deviceID, const audio::SystemAudioControlAddress& address,
                      std::uint32_t value) override;
  void setFloat32Value(std::uint32_t deviceID, const audio::SystemAudioControlAddress& address,
                       float value) override;
  runtime::Subscription observeDeviceChanges(std::function<void()> onChange) override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace tavrin::platform::pulse
