#include "audio/AudioInputDeviceManaging.h"

namespace tavrin::audio {

DeviceError::DeviceError(std::string operation, std::int32_t status)
    : std::runtime_error(operation + " failed with OSStatus " + std::to_string(status)),
      operation_(std::move(operation)),
      status_(status) {}

std::string_view microphoneAuthorizationName(MicrophoneAuthorization authorization) {
  switch (authorization) {
    case MicrophoneAuthorization::notDetermined:
      return "notDetermined";
    case MicrophoneAuthorization::restricted:
      return "restricted";
    case MicrophoneAuthorization::denied:
      return "denied";
    case MicrophoneAuthorization::authorized:
      return "authorized";
  }
  return "unknown";
}

}  // namespace tavrin::audio
