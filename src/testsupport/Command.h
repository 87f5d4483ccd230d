#pragma once
// Runs a shell command line from a test (an independent reader such as ps, secret-tool or
// python3) and collects what it prints. Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::testsupport {

struct CommandResult {
  int exitCode = -1;  // -1 when the command could not run or ended by a signal
  std::string output;
};

CommandResult runCommand(const std::string& commandLine);

// The text as one single-quoted shell word.
std::string shellQuoted(std::string_view text);

// A program started without a shell (found on PATH when not a path), sent SIGTERM and reaped
// when this goes. pid() is 0 when it could not start.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(std::vector<std::string> arguments);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  int pid() const { return pid_; }

 private:
  int pid_ = 0;
};

}  // namespace tavrin::testsupport
