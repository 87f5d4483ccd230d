#include "testsupport/FileSizeLimit.h"

#include <signal.h>
#include <sys/resource.h>

namespace tavrin::testsupport {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) : FileSizeLimit(bytes, 0) {}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes, int pid) : pid_(pid) {
  if (pid_ == 0) ignoreFileSizeSignal();
  rlimit limit{};
  ::prlimit(pid_, RLIMIT_FSIZE, nullptr, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr);
}

FileSizeLimit::~FileSizeLimit() { lift(); }

void FileSizeLimit::lift() {
  if (lifted_) return;
  lifted_ = true;
  rlimit limit{};
  // A process that has ended meanwhile has no limit to lift.
  if (::prlimit(pid_, RLIMIT_FSIZE, nullptr, &limit) != 0) return;
  limit.rlim_cur = previous_;
  ::prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr);
}

void FileSizeLimit::ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tavrin::testsupport
