#include "foundation/SingleInstanceGuard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "foundation/CapturingLogSink.h"
#include "foundation/ProcessEnvironment.h"
#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

using testsupport::shellQuoted;

// Starts the probe as an ordinary launch: outside the test runner, with the given runtime folder.
std::string probeCommand(const std::filesystem::path& runtime, const std::string& arguments) {
  return "env -u " + std::string(kTestRunnerVariable) + " XDG_RUNTIME_DIR=" + shellQuoted(runtime.string()) +
         " " + TAVRIN_SINGLE_INSTANCE_PROBE + " " + arguments;
}

std::string readLine(FILE* stream) {
  char buffer[4096];
  if (std::fgets(buffer, sizeof(buffer), stream) == nullptr) return "<end>";
  std::string line(buffer);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// A folder of our own under /tmp: a socket path must stay short (108 bytes), wherever the
// build tree lies.
std::filesystem::path shortRuntimeFolder() {
  std::string pattern = "/tmp/tavrin-guard-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

TEST(SingleInstanceGuardTest, SecondProcessActivatesTheFirstWithItsUrlAndQuits) {
  const auto runtime = shortRuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  FILE* first = ::popen(probeCommand(runtime, "").c_str(), "r");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(readLine(first), "first");

  const auto second =
      testsupport::runCommand(probeCommand(runtime, shellQuoted("tavrin://auth/callback?code=1")));
  EXPECT_EQ(second.exitCode, 3);
  EXPECT_EQ(second.output, "log launch 3 " + std::string(kDuplicateInstanceMessage) + "\nduplicate\n");

  EXPECT_EQ(readLine(first), "activated");
  EXPECT_EQ(readLine(first), "tavrin://auth/callback?code=1");
  const int status = ::pclose(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The first copy is gone: the next launch is first again and finds no stale socket in its way.
  FILE* next = ::popen(probeCommand(runtime, "").c_str(), "r");
  EXPECT_EQ(readLine(next), "first");
  EXPECT_EQ(testsupport::runCommand(probeCommand(runtime, "")).exitCode, 3);
  ::pclose(next);
  std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceGuardTest, TestRunnerLaunchesAreAlwaysAllowed) {
  const auto runtime = testsupport::processSandbox() / "guard-runner";
  std::filesystem::create_directories(runtime);
  SingleInstanceGuard first(nullptr, {runtime, nullptr});
  SingleInstanceGuard second(nullptr, {runtime, nullptr});
  ASSERT_TRUE(isHostedByTestRunner());
  EXPECT_TRUE(first.terminateIfAnotherInstanceIsRunning());
  EXPECT_TRUE(second.terminateIfAnotherInstanceIsRunning());
  EXPECT_FALSE(std::filesystem::exists(first.socketPath()));
}

// Clears the test-runner switch for one in-process guard.
class OrdinaryLaunch {
 public:
  OrdinaryLaunch() { ::unsetenv(kTestRunnerVariable); }
  ~OrdinaryLaunch() { ::setenv(kTestRunnerVariable, "tavrin-tests", 1); }
};

// True when the connection was made; the guard may close it before the request is read.
bool sendRaw(const std::filesystem::path& socketPath, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (connected) (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::close(fd);
  return connected;
}

TEST(SingleInstanceGuardTest, RefusesOtherUsersAndMalformedRequests) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  // A folder every user can reach (the test sandbox is private to us).
  const auto runtime = shortRuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> activations;
  SingleInstanceGuard guard(
      [&](std::vector<std::string> urls) {
        std::lock_guard guard(lock);
        activations.push_back(std::move(urls));
        changed.notify_all();
      },
      {runtime, nullptr});
  {
    OrdinaryLaunch ordinary;
    ASSERT_TRUE(guard.terminateIfAnotherInstanceIsRunning());
  }
  // Open the way for another user, so that only the peer check stands.
  ::chmod(runtime.c_str(), 0777);
  ::chmod(guard.socketPath().c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(sendRaw(guard.socketPath(), "activate\nhttps://other.user/\n") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not reach the socket";
  sendRaw(guard.socketPath(), "open\nhttps://wrong.verb/\n");
  sendRaw(guard.socketPath(), "activate\n");
  std::unique_lock wait(lock);
  ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(10), [&] { return !activations.empty(); }));
  EXPECT_EQ(activations, (std::vector<std::vector<std::string>>{{}}));
  wait.unlock();
  std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceGuardTest, TheFirstCopyKeepsItsLockWhenItCannotListen) {
  // A runtime folder too deep for a socket address (108 bytes): the lock alone must still
  // keep a second copy from running.
  const auto runtime = testsupport::processSandbox() / std::string(120, 'r');
  std::filesystem::create_directories(runtime);
  CapturingLogSink log;
  SingleInstanceGuard first(nullptr, {runtime, &log});
  SingleInstanceGuard second(nullptr, {runtime, &log});
  OrdinaryLaunch ordinary;
  EXPECT_TRUE(first.terminateIfAnotherInstanceIsRunning());
  EXPECT_FALSE(second.terminateIfAnotherInstanceIsRunning());
}

std::atomic<int> signalsHandled{0};

TEST(SingleInstanceGuardTest, ASignalWhileARequestIsReadDoesNotLoseTheActivation) {
  // A handler without restart, as a process watching its children has for SIGCHLD.
  struct sigaction action {};
  action.sa_handler = [](int) { signalsHandled.fetch_add(1); };
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);
  const auto runtime = shortRuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> activations;
  CapturingLogSink log;  // no log thread of its own to take the signals
  SingleInstanceGuard guard(
      [&](std::vector<std::string> urls) {
        std::lock_guard guard(lock);
        activations.push_back(std::move(urls));
        changed.notify_all();
      },
      {runtime, &log});
  {
    OrdinaryLaunch ordinary;
    ASSERT_TRUE(guard.terminateIfAnotherInstanceIsRunning());
  }
  // From here on only the guard's listener thread takes the signal.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, guard.socketPath().c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The listener waits for the request's bytes while the signals come in.
  for (int sent = 0; sent < 200 && signalsHandled.load() < 20; ++sent) {
    ::kill(::getpid(), SIGUSR1);
    ::usleep(1000);
  }
  const std::string request = "activate\nhttps://callback/\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);  // fails once the guard hung up
  ::close(fd);

  std::unique_lock wait(lock);
  EXPECT_TRUE(changed.wait_for(wait, std::chrono::seconds(10), [&] { return !activations.empty(); }));
  EXPECT_EQ(activations, (std::vector<std::vector<std::string>>{{"https://callback/"}}));
  wait.unlock();
  std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceGuardTest, RuntimeFolderIsXdgRuntimeDirWhenAbsolute) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(instanceRuntimeDirectory(), std::filesystem::path("/run/user/4242"));
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  const auto fallback = instanceRuntimeDirectory();
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, "/tmp/tavrin-" + std::to_string(::getuid()));
  struct stat info {};
  ASSERT_EQ(::stat(fallback->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstanceGuardTest, FallbackFolderMustBeOurOwnPrivateFolder) {
  const auto base = shortRuntimeFolder();
  ASSERT_FALSE(base.empty());
  const auto fresh = base / "fresh";
  EXPECT_EQ(privateFolder(fresh), fresh);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(privateFolder(fresh), fresh);

  const auto open = base / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0777);
  EXPECT_FALSE(privateFolder(open));

  const auto link = base / "link";
  std::filesystem::create_directory_symlink(fresh, link);
  EXPECT_FALSE(privateFolder(link));

  const auto file = base / "file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(privateFolder(file));

  if (::geteuid() == 0) {
    const auto foreign = base / "foreign";
    std::filesystem::create_directory(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(privateFolder(foreign));
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tavrin::foundation
