// A stand-alone process on one settings suite, for the test with two real processes:
// opens the suite file given as its first argument, prints "ready <pid>", waits for
// SIGUSR1, sets the text value <key> = <value> and exits, flushing as the app does.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/FileUserDefaults.h"
#include "runtime/ThreadPool.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &go, nullptr);  // before any thread starts, so all inherit it
  tavrin::runtime::ThreadPool writer{1};
  {
    tavrin::foundation::FileUserDefaults defaults{argv[1], writer};
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&go, &signal);
    defaults.setString(argv[2], argv[3]);
  }
  return 0;
}
