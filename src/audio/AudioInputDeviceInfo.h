#pragma once
// One input device as the rest of the system shows, chooses and remembers a microphone.
// A plain value; any thread.

#include <cstdint>
#include <string>

#include "audio/AudioRecording.h"

namespace tavrin::audio {

struct AudioInputDeviceInfo {
  AudioDeviceID id = 0;
  std::string uid;   // persistent: survives restarts of the device and of the sound server
  std::string name;  // for people
  bool isBuiltIn = false;
  bool isBluetooth = false;
  bool isAvailable = false;
  bool operator==(const AudioInputDeviceInfo&) const = default;
};

}  // namespace tavrin::audio
