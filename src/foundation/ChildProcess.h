#pragma once
// Starting other programs: never through a shell (arguments reach the program as they
// are), with none of our descriptors inherited. Blocking calls; any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
  std::optional<std::filesystem::path> workingDirectory{};
  // A descriptor of ours the program gets as its descriptor 3; every other stays ours.
  std::optional<int> descriptorAs3{};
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

// Starts `relauncher` (our tavrin-relaunch program), which waits until the process behind
// `processDescriptor` (a pidfd) has ended and then starts `executable` with `arguments`, so a
// restarted app never meets the single-instance guard of the one still quitting. Returns the
// relauncher's process id. Throws ChildProcessLaunchError.
int spawnRelauncher(const std::filesystem::path& relauncher, int processDescriptor,
                    const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// spawnRelauncher for this very process.
void relaunchAfterExit(const std::filesystem::path& relauncher, const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments);

enum class ProcessSignal { terminate, interrupt, kill };

// A program started to run beside us, such as a local server. Its standard output and
// error go to a file, it gets exactly the environment given, and we hold a process
// descriptor, so the exit test and signals concern this very process and never a later
// one that happens to get the same id. An ended program is reaped when noticed (it never
// passes for alive as a zombie would). Dropping the object leaves the program running;
// a waiter reaps it when it ends. No parent-death signal: it may outlive us by design.
// One thread at a time per object.
class ChildProcess {
 public:
  struct Options {
    // "NAME=value" entries: the program's whole environment.
    std::vector<std::string> environment;
    // Created empty (replacing a file of that name) for standard output and error.
    std::filesystem::path outputFile;
    // Leads a session (and so a process group) of its own, so that what it starts (a
    // wrapper script's server, a server's forked workers, a helper that makes a session of
    // its own) can be found and ended with it.
    bool ownSession = false;
  };

  // Throws std::filesystem::filesystem_error when the output file cannot be opened
  // (nothing is started) and ChildProcessLaunchError when the program cannot be started.
  static std::unique_ptr<ChildProcess> start(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments,
                                             const Options& options);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // False once the program has ended.
  bool isRunning();
  // False when the program has already ended (nothing is sent then).
  bool signal(ProcessSignal signal);
  // For a program started with ownSession: whether any process of what it started is still
  // running (the members of its session and group, its descendants and the sessions they
  // made, the program itself included); and the signal sent to all of them. Each call looks
  // for new ones and remembers those found, so a helper still counts once its parent is gone.
  bool treeIsRunning();
  bool signalTree(ProcessSignal signal);

 private:
  ChildProcess(int pid, int pidfd, unsigned long long startTime)
      : pid_(pid), pidfd_(pidfd), startTime_(startTime) {}
  void trackTree();
  int pid_;
  int pidfd_;
  unsigned long long startTime_;
  bool reaped_ = false;
  // (process id, start time) of every process of the tree seen so far.
  std::vector<std::pair<int, unsigned long long>> tracked_;
};

// For process ids we did not start ourselves (recorded by an earlier run): a process
// exists when signal 0 reaches it or is refused for lack of permission. Ids below 1 never
// exist and are never signalled.
bool processExists(int pid);
// False when the signal could not be sent.
bool signalProcess(int pid, ProcessSignal signal);
// Signals every process of what `pid` started, as ChildProcess::signalTree finds them, when
// `pid` leads its session or process group; false (nothing sent) when it leads neither.
bool signalProcessTree(int pid, ProcessSignal signal);

}  // namespace tavrin::foundation
