#pragma once
// In-memory input devices for tests: a settable list and default, a failure switch, and
// change notices fired on demand. Any thread.

#include <memory>
#include <mutex>
#include <optional>

#include "audio/AudioInputDeviceManaging.h"
#include "runtime/ObserverList.h"

namespace tavrin::audio {

class FakeAudioInputDeviceManager final : public AudioInputDeviceManaging {
 public:
  std::vector<AudioInputDeviceInfo> availableInputDevices() override;
  std::optional<AudioInputDeviceInfo> defaultInputDevice() override;
  runtime::Subscription observeDeviceChanges(std::function<void()> onChange) override;
  MicrophoneAuthorization microphoneAuthorization() override;

  // Replaces the devices (kept in the given order) and notifies observers.
  void setDevices(std::vector<AudioInputDeviceInfo> devices, std::optional<AudioDeviceID> defaultDevice);
  void failQueries(std::optional<DeviceError> error);
  void setAuthorization(MicrophoneAuthorization authorization);

 private:
  using Observers = runtime::detail::ObserverList<std::function<void()>>;
  mutable std::mutex mutex_;
  std::vector<AudioInputDeviceInfo> devices_;                                    // guarded by mutex_
  std::optional<AudioDeviceID> defaultDevice_;                                   // guarded by mutex_
  std::optional<DeviceError> failure_;                                           // guarded by mutex_
  MicrophoneAuthorization authorization_ = MicrophoneAuthorization::authorized;  // guarded by mutex_
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace tavrin::audio
