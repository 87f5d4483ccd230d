#include "testsupport/OwnTmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::testsupport {
namespace {

namespace fs = std::filesystem;

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string ownTmpfsFailure(const std::string& step) { return step + ": " + std::strerror(errno); }

// In the child: a mount table of its own (without root, in a user namespace where it is
// root) and the tmpfs in it. The failure's description; empty when the tmpfs is there.
std::string mountOwnTmpfs(const fs::path& folder, std::uint64_t bytes) {
  const uid_t user = ::geteuid();
  const gid_t group = ::getegid();
  if (user != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return ownTmpfsFailure("unshare --user --mount");
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1"))
      return ownTmpfsFailure("mapping root to the test's user");
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return ownTmpfsFailure("unshare --mount");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return ownTmpfsFailure("a private mount table");
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return ownTmpfsFailure("mount -t tmpfs");
  return {};
}

}  // namespace

OwnTmpfsRun runOnOwnTmpfs(const fs::path& folder, std::uint64_t bytes, const std::function<void()>& work) {
  fs::create_directories(folder);
  int reasons[2];
  if (::pipe2(reasons, O_CLOEXEC) != 0) return {ownTmpfsFailure("pipe"), false};
  const pid_t child = ::fork();
  if (child < 0) {
    const std::string reason = ownTmpfsFailure("fork");
    ::close(reasons[0]);
    ::close(reasons[1]);
    return {reason, false};
  }
  if (child == 0) {
    ::close(reasons[0]);
    if (const std::string failure = mountOwnTmpfs(folder, bytes); !failure.empty()) {
      (void)!::write(reasons[1], failure.data(), failure.size());
      ::_exit(1);
    }
    ::close(reasons[1]);
    try {
      work();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(reasons[1]);
  OwnTmpfsRun run;
  char buffer[256];
  for (ssize_t n; (n = ::read(reasons[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) run.unavailable.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(reasons[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.finished = run.unavailable.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace tavrin::testsupport
