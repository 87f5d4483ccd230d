#include "testsupport/CoreDumpControl.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace tavrin::testsupport {
namespace {

namespace fs = std::filesystem;

std::string corePattern() {
  std::ifstream file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(file, pattern);
  return pattern;
}

std::string limitText(rlim_t limit) { return limit == RLIM_INFINITY ? "unlimited" : std::to_string(limit); }

}  // namespace

void allowCoreFilesAsFarAsPossible() {
  rlimit most{RLIM_INFINITY, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_CORE, &most) == 0) return;
  ::getrlimit(RLIMIT_CORE, &most);
  most.rlim_cur = most.rlim_max;
  ::setrlimit(RLIMIT_CORE, &most);
}

std::string whyThisMachineWritesNoCoreFiles(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child < 0) return "no control child could be started";
  if (child == 0) {
    allowCoreFilesAsFarAsPossible();
    if (::chdir(folder.c_str()) != 0) ::_exit(2);
    ::raise(SIGQUIT);
    ::_exit(3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "the control child could not be waited for";
  std::error_code ignored;
  for (const auto& name : {std::string("core"), "core." + std::to_string(child)})
    fs::remove(folder / name, ignored);
  if (WIFSIGNALED(status) && WCOREDUMP(status)) return {};
  rlimit limits{};
  ::getrlimit(RLIMIT_CORE, &limits);
  return "this machine writes no core file even without the guard: a control child ended by SIGQUIT with "
         "its core size limit raised as far as it goes (the hard limit is " +
         limitText(limits.rlim_max) + ") dumped none, and kernel.core_pattern is \"" + corePattern() +
         "\"; the guard cannot be shown to keep one away here";
}

}  // namespace tavrin::testsupport
