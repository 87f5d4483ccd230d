#include "foundation/ChildProcess.h"

#include "platform/posix/ProcessGroup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace tavrin::foundation {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

[[noreturn]] void throwLaunchError(const std::filesystem::path& executable, int error) {
  throw ChildProcessLaunchError(executable.string() + ": " + std::strerror(error));
}

void addCommonActions(FileActions& actions, const ChildProcessOptions& options) {
  if (options.workingDirectory)
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());
  // dup2 onto another number clears close-on-exec on the copy, whatever the original's flags.
  if (options.descriptorAs3 && *options.descriptorAs3 != 3)
    posix_spawn_file_actions_adddup2(actions.get(), *options.descriptorAs3, 3);
  // Whatever a library opened without close-on-exec stays with us.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), options.descriptorAs3 ? 4 : 3);
}

pid_t spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
            FileActions& actions, char* const* environment = environ, bool ownSession = false) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, executable.c_str(), actions.get(), &attributes, argv.data(), environment);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throwLaunchError(executable, error);
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Through the system calls: the C library's header for them lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int sendThroughPidfd(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

int signalNumber(ProcessSignal signal) {
  switch (signal) {
    case ProcessSignal::terminate:
      return SIGTERM;
    case ProcessSignal::interrupt:
      return SIGINT;
    case ProcessSignal::kill:
      return SIGKILL;
  }
  return SIGTERM;
}

// Reaps the child behind `pidfd` when it has ended (or, blocking, once it ends).
bool reap(int pidfd, bool block) {
  siginfo_t info{};
  const int flags = WEXITED | (block ? 0 : WNOHANG);
  while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, flags) != 0) {
    if (errno != EINTR) return errno == ECHILD;
  }
  return info.si_pid != 0;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::filesystem::path& executable,
                                                  const std::vector<std::string>& arguments,
                                                  const Options& options) {
  const int output = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    throw std::filesystem::filesystem_error("cannot open the output file", options.outputFile,
                                            std::error_code(errno, std::generic_category()));
  }
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output, 1);
  posix_spawn_file_actions_adddup2(actions.get(), output, 2);
  addCommonActions(actions, {});
  std::vector<std::string> environment(options.environment);
  std::vector<char*> entries;
  for (auto& entry : environment) entries.push_back(entry.data());
  entries.push_back(nullptr);
  pid_t pid = 0;
  try {
    pid = spawn(executable, arguments, actions, entries.data(), options.ownSession);
  } catch (...) {
    close(output);
    throw;
  }
  close(output);
  const int pidfd = openPidfd(pid);
  if (pidfd < 0) {
    // Without a descriptor the child cannot be told apart from a later process: end it.
    const int error = errno;
    kill(pid, SIGKILL);
    waitForExit(pid);
    throwLaunchError(executable, error);
  }
  // The start time tells the program from a later process that gets its id once it is reaped.
  const auto identity = posix::runningProcess(pid);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd, identity ? identity->startTime : 0));
}

ChildProcess::~ChildProcess() {
  if (reaped_) {
    close(pidfd_);
    return;
  }
  std::thread([pidfd = pidfd_] {
    reap(pidfd, true);
    close(pidfd);
  }).detach();
}

bool ChildProcess::isRunning() {
  if (!reaped_) reaped_ = reap(pidfd_, false);
  return !reaped_;
}

bool ChildProcess::signal(ProcessSignal signal) {
  if (!isRunning()) return false;
  return sendThroughPidfd(pidfd_, signalNumber(signal)) == 0;
}

void ChildProcess::trackTree() {
  const auto tree = posix::runningProcessTree(pid_);
  // Once the program is reaped and its id no session or group holds, the id may name another
  // process: nothing under it is ours.
  for (const auto& process : tree)
    if (process.pid == pid_ && process.startTime != startTime_) return;
  for (const auto& process : tree) {
    const std::pair identity{process.pid, process.startTime};
    if (process.pid != pid_ && std::find(tracked_.begin(), tracked_.end(), identity) == tracked_.end())
      tracked_.push_back(identity);
  }
}

bool ChildProcess::treeIsRunning() {
  trackTree();
  return isRunning() || std::any_of(tracked_.begin(), tracked_.end(), [](const auto& identity) {
           return posix::isStillRunning({identity.first, identity.second});
         });
}

bool ChildProcess::signalTree(ProcessSignal signal) {
  trackTree();
  const int number = signalNumber(signal);
  bool sent = isRunning() && sendThroughPidfd(pidfd_, number) == 0;
  for (const auto& [pid, startTime] : tracked_)
    if (posix::isStillRunning({pid, startTime})) sent = kill(pid, number) == 0 || sent;
  return sent;
}

bool processExists(int pid) {
  if (pid < 1) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

bool signalProcess(int pid, ProcessSignal signal) {
  if (pid < 1) return false;
  return kill(pid, signalNumber(signal)) == 0;
}

bool signalProcessTree(int pid, ProcessSignal signal) {
  if (pid < 1 || (getpgid(pid) != pid && getsid(pid) != pid)) return false;
  bool sent = false;
  for (const auto& process : posix::runningProcessTree(pid))
    sent = kill(process.pid, signalNumber(signal)) == 0 || sent;
  return sent;
}

ChildProcessOutcome runAndCollect(const std::filesystem::path& executable,
                                  const std::vector<std::string>& arguments,
                                  const ChildProcessOptions& options) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throwLaunchError(executable, errno);
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], 1);
  posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], 2);
  addCommonActions(actions, options);
  pid_t pid = 0;
  try {
    pid = spawn(executable, arguments, actions);
  } catch (...) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    throw;
  }
  close(pipeEnds[1]);

  ChildProcessOutcome outcome;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  outcome.exitStatus = waitForExit(pid);
  return outcome;
}

int spawnDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                  const ChildProcessOptions& givenOptions) {
  // A descriptor already numbered 3 would keep its close-on-exec flag through the spawn.
  ChildProcessOptions options = givenOptions;
  int moved = -1;
  if (options.descriptorAs3 == 3) {
    moved = fcntl(3, F_DUPFD_CLOEXEC, 4);
    if (moved < 0) throwLaunchError(executable, errno);
    options.descriptorAs3 = moved;
  }
  struct CloseMoved {
    int fd;
    ~CloseMoved() {
      if (fd >= 0) close(fd);
    }
  } closeMoved{moved};
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  addCommonActions(actions, options);
  const pid_t pid = spawn(executable, arguments, actions);
  std::thread([pid] { waitForExit(pid); }).detach();
  return pid;
}

int spawnRelauncher(const std::filesystem::path& relauncher, int processDescriptor,
                    const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> relaunchArguments{executable.string()};
  relaunchArguments.insert(relaunchArguments.end(), arguments.begin(), arguments.end());
  ChildProcessOptions options;
  options.descriptorAs3 = processDescriptor;
  return spawnDetached(relauncher, relaunchArguments, options);
}

void relaunchAfterExit(const std::filesystem::path& relauncher, const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments) {
  const int self = openPidfd(getpid());
  if (self < 0) throwLaunchError(relauncher, errno);
  struct CloseSelf {
    int fd;
    ~CloseSelf() { close(fd); }
  } closeSelf{self};
  spawnRelauncher(relauncher, self, executable, arguments);
}

}  // namespace tavrin::foundation
