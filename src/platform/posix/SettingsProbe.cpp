// A stand-alone process on one settings suite, for the tests with real processes. Opens
// the suite file given as its first argument and prints "ready <pid>". Then either waits
// for SIGUSR1, sets the text value <key> = <value> and exits, flushing as the app does;
// or, with the key "--churn", writes a large value again and again, printing "wrote"
// after each write, until it is killed.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/FileUserDefaults.h"
#include "runtime/ThreadPool.h"

namespace {

void churn(tavrin::foundation::FileUserDefaults& defaults) {
  for (long round = 0;; ++round) {
    defaults.setString("churn", std::to_string(round) + std::string(1 << 20, 'x'));
    defaults.flush();
    std::printf("wrote\n");
    std::fflush(stdout);
  }
}

}  // namespace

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
    if (std::string{argv[2]} == "--churn") churn(defaults);
    int signal = 0;
    sigwait(&go, &signal);
    defaults.setString(argv[2], argv[3]);
  }
  return 0;
}
