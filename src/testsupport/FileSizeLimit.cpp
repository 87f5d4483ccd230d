#include "testsupport/FileSizeLimit.h"

#include <signal.h>
#include <sys/resource.h>

namespace tavrin::testsupport {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { lift(); }

void FileSizeLimit::lift() {
  if (lifted_) return;
  lifted_ = true;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace tavrin::testsupport
