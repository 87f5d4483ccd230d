#pragma once
// Runs a shell command line from a test (an independent reader such as ps, secret-tool or
// python3) and collects what it prints. Any thread.

#include <string>
#include <string_view>

namespace tavrin::testsupport {

struct CommandResult {
  int exitCode = -1;  // -1 when the command could not run or ended by a signal
  std::string output;
};

CommandResult runCommand(const std::string& commandLine);

// The text as one single-quoted shell word.
std::string shellQuoted(std::string_view text);

}  // namespace tavrin::testsupport
