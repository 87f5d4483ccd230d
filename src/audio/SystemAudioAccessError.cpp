#include "audio/SystemAudioOutputControlling.h"

namespace tavrin::audio {

SystemAudioAccessError::SystemAudioAccessError(std::string operation, std::int32_t status)
    : std::runtime_error(operation + " failed with status " + std::to_string(status)),
      operation_(std::move(operation)),
      status_(status) {}

}  // namespace tavrin::audio
