#include "foundation/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  // Whatever a library opened without close-on-exec stays with us.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
}

pid_t spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
            FileActions& actions) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, executable.c_str(), actions.get(), nullptr, argv.data(), environ);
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

}  // namespace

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
                  const ChildProcessOptions& options) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  addCommonActions(actions, options);
  const pid_t pid = spawn(executable, arguments, actions);
  std::thread([pid] { waitForExit(pid); }).detach();
  return pid;
}

}  // namespace tavrin::foundation
