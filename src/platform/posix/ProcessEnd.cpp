#include "platform/posix/ProcessEnd.h"

#include <unistd.h>

#include <cstdio>

namespace tavrin::foundation::posix {

void endProcessNow(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace tavrin::foundation::posix
