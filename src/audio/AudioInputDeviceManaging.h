#pragma once
// The input device seam: which microphones exist, which is the default input, when that
// changes, and whether we may record at all. Every call asks the sound server afresh; the
// calls may be made from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioInputDeviceInfo.h"
#include "runtime/Subscription.h"

namespace tavrin::audio {

class DeviceError : public std::runtime_error {
 public:
  DeviceError(std::string operation, std::int32_t status);
  const std::string& operation() const { return operation_; }
  std::int32_t status() const { return status_; }
  bool operator==(const DeviceError& other) const {
    return operation_ == other.operation_ && status_ == other.status_;
  }

 private:
  std::string operation_;
  std::int32_t status_;
};

// What the start log and the onboarding call the microphone permission.
enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };
std::string_view microphoneAuthorizationName(MicrophoneAuthorization authorization);

class AudioInputDeviceManaging {
 public:
  virtual ~AudioInputDeviceManaging() = default;
  // Every input device, built-in ones first, then by name. Throws DeviceError.
  virtual std::vector<AudioInputDeviceInfo> availableInputDevices() = 0;
  // The default input among them, or none. Throws DeviceError.
  virtual std::optional<AudioInputDeviceInfo> defaultInputDevice() = 0;
  // `onChange` runs on a thread of the sound-server client after a device appeared, vanished
  // or changed, or the default input changed; it must only hand the news on.
  [[nodiscard]] virtual runtime::Subscription observeDeviceChanges(std::function<void()> onChange) = 0;
  virtual MicrophoneAuthorization microphoneAuthorization() = 0;
};

}  // namespace tavrin::audio
