#pragma once
// How an input device's raw properties become an AudioInputDeviceInfo, and the order in which
// devices are listed. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputDeviceInfo.h"

namespace tavrin::audio {

enum class InputTransport { builtIn, bluetooth, other };

struct InputDeviceProperties {
  AudioDeviceID id = 0;
  std::optional<std::string> uid;   // none when it could not be read
  std::optional<std::string> name;  // none when it could not be read
  std::optional<bool> isAlive;      // none when it could not be read
  std::optional<InputTransport> transport;
};

AudioInputDeviceInfo describeInputDevice(const InputDeviceProperties& properties);

// Built-in devices first; within each group by name, case-insensitively in the user's locale;
// equal keys keep their order.
void sortInputDevices(std::vector<AudioInputDeviceInfo>& devices);

}  // namespace tavrin::audio
