#include "audio/AudioRecording.h"

namespace tavrin::audio {

RecorderError::RecorderError(Kind kind) : RecorderError(kind, std::nullopt, {}) {}

RecorderError::RecorderError(Kind kind, std::optional<std::int32_t> status, std::string operation)
    : kind_(kind), status_(status), operation_(std::move(operation)) {
  description_ = errorDescription();
}

RecorderError RecorderError::inputDeviceBindingFailed(std::optional<std::int32_t> status) {
  return RecorderError(Kind::inputDeviceBindingFailed, status, {});
}

RecorderError RecorderError::osStatus(std::string operation, std::int32_t status) {
  return RecorderError(Kind::osStatus, status, std::move(operation));
}

std::string RecorderError::errorDescription() const {
  switch (kind_) {
    case Kind::inputDeviceBindingFailed:
      if (!status_) return "Could not bind to microphone";
      return "Could not bind to microphone (OSStatus " + std::to_string(*status_) + ")";
    case Kind::osStatus:
      return operation_ + " failed with OSStatus " + std::to_string(status_.value_or(0));
    case Kind::formatCreationFailed:
      return "Failed to create audio format";
    case Kind::converterCreationFailed:
      return "Failed to create audio converter";
    case Kind::noInputDevice:
      return "No microphone detected";
    case Kind::engineStartTimedOut:
      return "Audio engine start timed out";
    case Kind::staleHardwareFormat:
      return "Audio device still settling. Please try again.";
  }
  return {};
}

}  // namespace tavrin::audio
