#pragma once
// For tests run by scripts/with-pulse: whether the private daemon is up, pactl against it,
// and the test microphone's pipe. Test code only.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pulse/PulseConnection.h"

namespace tavrin::platform::pulse {

// Polls `condition` for up to 10 s of real time: the daemon runs on its own schedule.
template <class F>
bool eventually(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool privateSoundServerRunning() { return std::getenv("TAVRIN_SOUND_SERVER") != nullptr; }

// Runs pactl with the given arguments; returns its standard output, empty on failure.
std::string pactl(const std::string& arguments);

// Fixture of the sound-server tests: connects to the private daemon, or skips without one
// (and fails in CI, where the daemon must be there).
class PulseServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!privateSoundServerRunning()) {
      if (std::getenv("CI") != nullptr) FAIL() << "CI must run these tests on a private PulseAudio daemon";
      GTEST_SKIP() << "needs the private PulseAudio daemon of scripts/with-pulse";
    }
    connection = PulseConnection::connect("tavrin-tests");
  }

  std::shared_ptr<PulseConnection> connection;
};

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
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool waited_ = false;
};

// A folder for a daemon of the test's own, removed at the end. Short, so the daemon's
// socket path fits a socket address.
struct OwnFolder {
  OwnFolder() {
    char name[] = "/tmp/tavrin-own-pulse-XXXXXX";
    if (::mkdtemp(name)) path = name;
  }
  ~OwnFolder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  std::filesystem::path path;
};

// A PulseAudio daemon of the test's own (beside the one of scripts/with-pulse), with a null sink,
// listening on `socket`; stopped when this goes.
class OwnDaemon {
 public:
  explicit OwnDaemon(const std::filesystem::path& folder);
  const std::string& address() const { return address_; }
  // Whether it answers pactl.
  bool answers() const;
  // Stops or resumes the daemon's process, as a server that hangs.
  void freeze(bool frozen);

 private:
  std::string address_;
  std::unique_ptr<ChildProcess> process_;
};

// Writes 48 kHz stereo float frames (interleaved) into the test microphone.
void feedTestMicrophone(const std::vector<float>& interleaved);
// The same into the pipe of any pipe source. Blocks while the sound server reads; throws when it
// takes nothing for 10 s (nothing records from the source).
void feedPipeSource(const std::filesystem::path& pipe, const std::vector<float>& interleaved);

// A second pipe microphone loaded into the private daemon (48 kHz stereo float, its pipe beside
// the test microphone's), unloaded when this goes unless the test unloaded it first.
class PipeSource {
 public:
  explicit PipeSource(std::string name);
  ~PipeSource();
  PipeSource(const PipeSource&) = delete;
  PipeSource& operator=(const PipeSource&) = delete;

  const std::string& name() const { return name_; }
  bool loaded() const { return !module_.empty(); }
  // Writes what the pipe takes now and drops the rest: the daemon reads a pipe source only
  // while something records from it.
  void feed(const std::vector<float>& interleaved) const;
  // Unloads the module, as a microphone unplugged.
  void unload();

 private:
  std::string name_;
  std::filesystem::path pipe_;
  std::string module_;
};

}  // namespace tavrin::platform::pulse
