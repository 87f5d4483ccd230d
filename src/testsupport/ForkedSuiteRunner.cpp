#include "testsupport/ForkedSuiteRunner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "testsupport/TestEnvironment.h"

// The leak check's interface, where the process runs under LeakSanitizer (weak: absent
// elsewhere). It ends the process with the sanitizer's exit status when it finds a leak.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace tavrin::testsupport {
namespace {

constexpr std::string_view kSuiteFlag = "--tavrin_suite=";
constexpr std::string_view kTimeoutFlag = "--tavrin_test_timeout=";
constexpr std::chrono::seconds kDefaultPerTest{120};

void checkForLeaksNow() {
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
}

bool isDisabled(std::string_view name) { return name.starts_with("DISABLED_"); }

std::vector<std::string> enabledTestsOf(const std::string& suiteName) {
  std::vector<std::string> names;
  const auto* unit = ::testing::UnitTest::GetInstance();
  const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
  for (int s = 0; s < unit->total_test_suite_count(); ++s) {
    const auto* suite = unit->GetTestSuite(s);
    if (suite->name() != suiteName) continue;
    for (int t = 0; t < suite->total_test_count(); ++t) {
      const auto* info = suite->GetTestInfo(t);
      if (!alsoDisabled && (isDisabled(suite->name()) || isDisabled(info->name()))) continue;
      names.push_back(suiteName + "." + info->name());
    }
  }
  return names;
}

// In the child: exactly one test, in a sandbox of its own, then the leak check a test process
// gets at its exit. The static destructors are left out: in a sanitizer build they cost more
// than a short test (every instrumented global is unregistered one by one).
[[noreturn]] void runOneTestAndExit(const std::string& fullName) {
  GTEST_FLAG_SET(filter, fullName);
  isolateProcessEnvironment();
  const int result = RUN_ALL_TESTS();
  removeProcessEnvironment();
  std::fflush(stdout);
  std::fflush(stderr);
  checkForLeaksNow();
  ::_exit(result);
}

enum class Ending { passed, failed, crashed, timedOut };

struct ChildOutcome {
  Ending ending;
  int detail;  // the exit status or the signal
};

ChildOutcome classify(int status) {
  if (WIFSIGNALED(status)) return {Ending::crashed, WTERMSIG(status)};
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return {code == 0 ? Ending::passed : Ending::failed, code};
}

ChildOutcome awaitChild(pid_t pid, std::chrono::seconds limit) {
  // Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int polled;
    do {
      polled = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
    } while (polled < 0 && errno == EINTR);
    ::close(pidfd);
    if (polled == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return {Ending::timedOut, static_cast<int>(limit.count())};
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return classify(status);
}

void report(const std::string& name, const ChildOutcome& outcome) {
  switch (outcome.ending) {
    case Ending::passed:
      return;
    case Ending::failed:
      std::printf("[  FAILED  ] %s (its process exited with status %d)\n", name.c_str(), outcome.detail);
      return;
    case Ending::crashed:
      std::printf("[  CRASHED ] %s: its process was ended by signal %d (%s)\n", name.c_str(), outcome.detail,
                  ::strsignal(outcome.detail));
      return;
    case Ending::timedOut:
      std::printf("[  TIMEOUT ] %s: still running after %d s, its process was killed\n", name.c_str(),
                  outcome.detail);
      return;
  }
}

}  // namespace

std::optional<ForkedSuiteRun> forkedSuiteRunFromArguments(int argc, char** argv) {
  std::optional<ForkedSuiteRun> run;
  std::chrono::seconds perTest = kDefaultPerTest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kSuiteFlag)) {
      run = ForkedSuiteRun{std::string(argument.substr(kSuiteFlag.size())), perTest};
    } else if (argument.starts_with(kTimeoutFlag)) {
      perTest = std::chrono::seconds(std::atoi(argv[i] + kTimeoutFlag.size()));
    }
  }
  if (run && perTest.count() > 0) run->perTest = perTest;
  return run;
}

int runSuiteInForkedChildren(const ForkedSuiteRun& run) {
  const auto names = enabledTestsOf(run.suite);
  if (names.empty()) {
    std::printf("No enabled test in the suite %s\n", run.suite.c_str());
    return 1;
  }
  std::vector<std::string> failed;
  for (const auto& name : names) {
    // Whatever is buffered would otherwise be printed once more by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::printf("[  FAILED  ] %s: no child process could be made (%s)\n", name.c_str(),
                  std::strerror(errno));
      failed.push_back(name);
      continue;
    }
    if (pid == 0) runOneTestAndExit(name);
    const auto outcome = awaitChild(pid, run.perTest);
    report(name, outcome);
    if (outcome.ending != Ending::passed) failed.push_back(name);
  }
  std::printf("[==========] %zu tests of %s ran, each in a process of its own; %zu did not pass%s\n",
              names.size(), run.suite.c_str(), failed.size(), failed.empty() ? "." : ":");
  for (const auto& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  std::fflush(stdout);
  return failed.empty() ? 0 : 1;
}

}  // namespace tavrin::testsupport
