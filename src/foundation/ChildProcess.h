#pragma once
// Starting other programs: never through a shell (arguments reach the program as they
// are), with none of our descriptors inherited. Blocking calls; any thread.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::foundation {

// A program that could not be started; what() is the system's reason.
class ChildProcessLaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ChildProcessOutcome {
  // The exit code, or 128 + the signal that ended the program.
  int exitStatus = 0;
  // Standard output and standard error as they were written, interleaved.
  std::string output;
};

struct ChildProcessOptions {
  std::optional<std::filesystem::path> workingDirectory;
};

// Runs the program to its end. Its output is read while it runs, so a program that
// writes more than a pipe holds does not stall; the program is always reaped.
// Throws ChildProcessLaunchError when it cannot be started.
ChildProcessOutcome runAndCollect(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments,
                                  const ChildProcessOptions& options = {});

// Starts the program and returns its process id at once; a background waiter reaps it
// when it ends, so it never lingers as a zombie. Standard input, output and error go to
// /dev/null. Throws ChildProcessLaunchError when it cannot be started.
int spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                  const ChildProcessOptions& options = {});

}  // namespace tavrin::foundation
