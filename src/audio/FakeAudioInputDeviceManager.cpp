#include "audio/FakeAudioInputDeviceManager.h"

namespace tavrin::audio {

std::vector<AudioInputDeviceInfo> FakeAudioInputDeviceManager::availableInputDevices() {
  std::lock_guard guard(mutex_);
  if (failure_) throw *failure_;
  return devices_;
}

std::optional<AudioInputDeviceInfo> FakeAudioInputDeviceManager::defaultInputDevice() {
  std::lock_guard guard(mutex_);
  if (failure_) throw *failure_;
  for (const auto& device : devices_)
    if (device.id == defaultDevice_) return device;
  return std::nullopt;
}

runtime::Subscription FakeAudioInputDeviceManager::observeDeviceChanges(std::function<void()> onChange) {
  return observers_->add(std::move(onChange));
}

MicrophoneAuthorization FakeAudioInputDeviceManager::microphoneAuthorization() {
  std::lock_guard guard(mutex_);
  return authorization_;
}

void FakeAudioInputDeviceManager::setDevices(std::vector<AudioInputDeviceInfo> devices,
                                             std::optional<AudioDeviceID> defaultDevice) {
  {
    std::lock_guard guard(mutex_);
    devices_ = std::move(devices);
    defaultDevice_ = defaultDevice;
  }
  Observers::deliver(observers_->snapshot());
}

void FakeAudioInputDeviceManager::failQueries(std::optional<DeviceError> error) {
  std::lock_guard guard(mutex_);
  failure_ = std::move(error);
}

void FakeAudioInputDeviceManager::setAuthorization(MicrophoneAuthorization authorization) {
  std::lock_guard guard(mutex_);
  authorization_ = authorization;
}

}  // namespace tavrin::audio
