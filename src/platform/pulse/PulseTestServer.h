#pragma once
// For tests run by scripts/with-pulse: whether the private daemon is up, pactl against it,
// and the test microphone's pipe. Test code only.

#include <cstdlib>
#include <string>
#include <vector>

namespace tavrin::platform::pulse {

inline bool privateSoundServerRunning() { return std::getenv("TAVRIN_SOUND_SERVER") != nullptr; }

// Runs pactl with the given arguments; returns its standard output, empty on failure.
std::string pactl(const std::string& arguments);

// Writes 48 kHz stereo float frames (interleaved) into the test microphone.
void feedTestMicrophone(const std::vector<float>& interleaved);

}  // namespace tavrin::platform::pulse
