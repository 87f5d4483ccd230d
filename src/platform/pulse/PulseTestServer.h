#pragma once
// For tests run by scripts/with-pulse: whether the private daemon is up, pactl against it,
// and the test microphone's pipe. Test code only.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::platform::pulse {

inline bool privateSoundServerRunning() { return std::getenv("TAVRIN_SOUND_SERVER") != nullptr; }

// Runs pactl with the given arguments; returns its standard output, empty on failure.
std::string pactl(const std::string& arguments);

// A program run beside the test (for example pacat), stopped when this goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Waits for the end; the raw wait status.
  int wait();

 private:
  int pid_ = -1;
  bool waited_ = false;
};

// Writes 48 kHz stereo float frames (interleaved) into the test microphone.
void feedTestMicrophone(const std::vector<float>& interleaved);

}  // namespace tavrin::platform::pulse
