#include "foundation/SingleInstanceGuard.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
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
#include <thread>

#include "foundation/AppDirectories.h"
#include "foundation/CapturingLogSink.h"
#include "foundation/ProcessEnvironment.h"
#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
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

// A folder or a FIFO under the lock's or the socket's name neither disables the guard nor
// keeps the second copy from reaching the first.
TEST(SingleInstanceGuardTest, AnythingButTheGuardsOwnFilesUnderTheirNamesIsMovedAside) {
  struct Case {
    std::string name;
    std::string file;
    bool fifo;
  };
  const Case cases[] = {
      {"folder as lock", "tavrin.lock", false},
      {"folder as socket", "tavrin.socket", false},
      {"fifo as lock", "tavrin.lock", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto runtime = shortRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((runtime / c.file).c_str(), 0600), 0);
    } else {
      std::filesystem::create_directories(runtime / c.file / "inside");
    }
    FILE* first = ::popen(probeCommand(runtime, "").c_str(), "r");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(readLine(first), "first");
    const auto second =
        testsupport::runCommand(probeCommand(runtime, shellQuoted("tavrin://auth/callback?code=2")));
    EXPECT_EQ(second.exitCode, 3) << "the guard holds: " << second.output;
    EXPECT_EQ(readLine(first), "activated") << "the second copy kept its link";
    EXPECT_EQ(readLine(first), "tavrin://auth/callback?code=2");
    ::pclose(first);
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
      keptAside = keptAside || entry.path().filename().string().starts_with(c.file + ".aside-");
    EXPECT_TRUE(keptAside) << "moved aside, not deleted";
    std::filesystem::remove_all(runtime);
  }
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

sockaddr_un addressOf(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A connected client socket, or -1.
int connectTo(const std::filesystem::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = addressOf(socketPath);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
  ::close(fd);
  return -1;
}

// True when the connection was made; the guard may close it before the request is read.
bool sendRaw(const std::filesystem::path& socketPath, const std::string& request) {
  const int fd = connectTo(socketPath);
  if (fd < 0) return false;
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::close(fd);
  return true;
}

// A first copy listening in a new folder of ours (or in `folder`), keeping the activations it
// hears.
struct ListeningGuard {
  explicit ListeningGuard(std::filesystem::path folder = shortRuntimeFolder()) : runtime(std::move(folder)) {
    OrdinaryLaunch ordinary;
    listening = guard.terminateIfAnotherInstanceIsRunning();
  }
  ~ListeningGuard() { std::filesystem::remove_all(runtime); }

  // Waits for a first activation; what was heard by then.
  std::vector<std::vector<std::string>> heard(std::chrono::seconds limit) {
    std::unique_lock wait(lock);
    changed.wait_for(wait, limit, [&] { return !activations.empty(); });
    return activations;
  }

  const std::filesystem::path runtime;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> activations;  // guarded by lock
  CapturingLogSink log;                               // no log thread of its own to take signals
  SingleInstanceGuard guard{[this](std::vector<std::string> urls) {
                              std::lock_guard guard(lock);
                              activations.push_back(std::move(urls));
                              changed.notify_all();
                            },
                            {runtime, &log}};
  bool listening = false;
};

TEST(SingleInstanceGuardTest, RefusesOtherUsersAndMalformedRequests) {
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  // A folder every user can reach (the test sandbox is private to us).
  ListeningGuard first;
  ASSERT_TRUE(first.listening);
  const auto socketPath = first.guard.socketPath();
  // Open the way for another user, so that only the peer check stands.
  ::chmod(first.runtime.c_str(), 0777);
  ::chmod(socketPath.c_str(), 0777);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(sendRaw(socketPath, "activate\nhttps://other.user/\n") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not reach the socket";
  sendRaw(socketPath, "open\nhttps://wrong.verb/\n");
  sendRaw(socketPath, "activate\n");
  EXPECT_EQ(first.heard(std::chrono::seconds(10)), (std::vector<std::vector<std::string>>{{}}));
}

// A runtime folder too deep for a socket address (108 bytes): the first copy listens in a
// short folder of its own, and a later copy with the same runtime folder reaches it there.
TEST(SingleInstanceGuardTest, ARuntimeFolderTooDeepForASocketStillLetsALaterCopyReachTheFirst) {
  const auto runtime = testsupport::processSandbox() / std::string(120, 'r');
  std::filesystem::create_directories(runtime);
  ASSERT_GT((runtime / "tavrin.socket").native().size(), sizeof(sockaddr_un::sun_path));
  ListeningGuard first(runtime);
  ASSERT_TRUE(first.listening);
  EXPECT_LT(first.guard.socketPath().native().size(), sizeof(sockaddr_un::sun_path));
  EXPECT_THAT(first.log.messages(), Not(Contains(HasSubstr("cannot reach this one"))));
  CapturingLogSink log;
  SingleInstanceGuard second(nullptr, {runtime, &log});
  {
    OrdinaryLaunch ordinary;
    EXPECT_FALSE(second.terminateIfAnotherInstanceIsRunning({"tavrin://auth/callback?code=3"}));
  }
  EXPECT_EQ(second.activationFailure(), std::nullopt);
  EXPECT_EQ(first.heard(std::chrono::seconds(10)),
            (std::vector<std::vector<std::string>>{{"tavrin://auth/callback?code=3"}}));
}

// A first copy that cannot listen (here it has no descriptor left for the socket) keeps its
// lock: a later copy does not run, and says why it cannot reach the first.
TEST(SingleInstanceGuardTest, TheFirstCopyKeepsItsLockWhenItCannotListen) {
  const auto runtime = shortRuntimeFolder();
  CapturingLogSink log;
  SingleInstanceGuard first(nullptr, {runtime, &log});
  SingleInstanceGuard second(nullptr, {runtime, &log});
  OrdinaryLaunch ordinary;
  {
    // The sanitizers check a virtual call through a pipe the first time they meet its type,
    // a check that fails by itself where no descriptor is left: a duplicate launch logged
    // beforehand makes the sink's type known to them.
    const auto elsewhere = shortRuntimeFolder();
    SingleInstanceGuard running(nullptr, {elsewhere, &log});
    SingleInstanceGuard duplicate(nullptr, {elsewhere, &log});
    ASSERT_TRUE(running.terminateIfAnotherInstanceIsRunning());
    ASSERT_FALSE(duplicate.terminateIfAnotherInstanceIsRunning());
    std::filesystem::remove_all(elsewhere);
  }
  {
    // Room for the lock's descriptor, and none for the listener's.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit before{};
    ::getrlimit(RLIMIT_NOFILE, &before);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    EXPECT_TRUE(first.terminateIfAnotherInstanceIsRunning());
    ::setrlimit(RLIMIT_NOFILE, &before);
  }
  EXPECT_FALSE(second.terminateIfAnotherInstanceIsRunning());
  EXPECT_THAT(log.messages(), Contains(HasSubstr("Other launches of Tavrin cannot reach this one")));
  ASSERT_TRUE(second.activationFailure());
  EXPECT_THAT(*second.activationFailure(),
              HasSubstr("Tavrin is already running, but this launch cannot reach it at " +
                        first.socketPath().string()));
  std::filesystem::remove_all(runtime);
}

std::atomic<int> signalsHandled{0};

TEST(SingleInstanceGuardTest, ASignalWhileARequestIsReadDoesNotLoseTheActivation) {
  // A handler without restart, as a process watching its children has for SIGCHLD.
  struct sigaction action {};
  action.sa_handler = [](int) { signalsHandled.fetch_add(1); };
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);
  ListeningGuard first;
  ASSERT_TRUE(first.listening);
  // From here on only the guard's listener thread takes the signal.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);

  const int fd = connectTo(first.guard.socketPath());
  ASSERT_GE(fd, 0);
  // The listener waits for the request's bytes while the signals come in.
  for (int sent = 0; sent < 200 && signalsHandled.load() < 20; ++sent) {
    ::kill(::getpid(), SIGUSR1);
    ::usleep(1000);
  }
  const std::string request = "activate\nhttps://callback/\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);  // fails once the guard hung up
  ::close(fd);
  EXPECT_EQ(first.heard(std::chrono::seconds(10)),
            (std::vector<std::vector<std::string>>{{"https://callback/"}}));
}

TEST(SingleInstanceGuardTest, RuntimeFolderIsXdgRuntimeDirOnlyWhenItIsOurPrivateFolder) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  const auto own = shortRuntimeFolder();
  ASSERT_FALSE(own.empty());
  const auto fallback = "/tmp/tavrin-" + std::to_string(::getuid());
  struct Case {
    std::string value;
    mode_t mode;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {own.string(), 0700, own},
      {own.string(), 0777, fallback},  // shared with other users (after su, a misconfigured session)
      {own.string(), 0750, fallback},  // others may enter
      {"relative", 0700, fallback},
      {(own / "missing").string(), 0700, fallback},
  };
  for (const auto& c : cases) {
    ::chmod(own.c_str(), c.mode);
    ::setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
    EXPECT_EQ(instanceRuntimeDirectory(), std::optional(c.expected)) << c.value << " " << c.mode;
  }
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  struct stat info {};
  ASSERT_EQ(::stat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::filesystem::remove_all(own);
}

TEST(SingleInstanceGuardTest, TheLastResortIsAPrivateFolderOfOursFoundAgainThroughItsNote) {
  const auto first = fallbackPrivateFolder();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->string().starts_with("/tmp/tavrin-instance-")) << *first;
  EXPECT_TRUE(isPrivateFolder(*first));
  EXPECT_EQ(fallbackPrivateFolder(), first) << "a later launch finds the same folder";

  // A folder that went away, or a note that points somewhere else, gives a new folder.
  std::filesystem::remove_all(*first);
  const auto remade = fallbackPrivateFolder();
  ASSERT_TRUE(remade);
  EXPECT_TRUE(isPrivateFolder(*remade));
  const auto note = xdgStateHome() / "tavrin" / "instance-folder";
  for (const std::string forged : {"/tmp\n", "/tmp/tavrin-instance-x/../../etc\n", "/home\n"}) {
    std::ofstream(note, std::ios::trunc) << forged;
    const auto made = fallbackPrivateFolder();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->string().starts_with("/tmp/tavrin-instance-")) << *made;
    EXPECT_TRUE(isPrivateFolder(*made));
    std::filesystem::remove_all(*made);
  }
  std::filesystem::remove_all(*remade);
}

// A process of another user (uid 65534): it runs `act` and reports through a pipe what any
// client sent it; the caller reads "ready" first. Needs root.
struct OtherUser {
  pid_t pid = -1;
  int report = -1;

  template <class Act>
  static OtherUser start(Act act) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      act(channel[1]);
      ::_exit(0);
    }
    ::close(channel[1]);
    return {child, channel[0]};
  }

  static void becomeOther() {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
  }

  // Listens on `socket` (bound already) and writes what one client sends to `out`.
  static void listenAndReport(int socket, int out) {
    if (::listen(socket, 8) != 0) ::_exit(3);
    (void)!::write(out, "R", 1);
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 20'000) <= 0) ::_exit(0);
    const int peer = ::accept(socket, nullptr, nullptr);
    char buffer[4096];
    for (ssize_t n; (n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0;) (void)!::write(out, buffer, n);
  }

  static int boundSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = addressOf(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
    ::chmod(path.c_str(), 0777);
    return fd;
  }

  bool ready() const {
    char mark = 0;
    return ::read(report, &mark, 1) == 1 && mark == 'R';
  }

  // Ends the process (ours, by its pid) and returns everything it heard.
  std::string stopAndCollect() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::string heard;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report, buffer, sizeof(buffer))) > 0;) heard.append(buffer, n);
    ::close(report);
    return heard;
  }
};

TEST(SingleInstanceGuardTest, AnotherUserInASharedRuntimeFolderNeitherStopsALaunchNorHearsItsUrl) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second local user needs root";
  const auto shared = shortRuntimeFolder();
  ASSERT_FALSE(shared.empty());
  ::chmod(shared.c_str(), 01777);
  // The other user takes the lock and the socket first, as a squatter would.
  // Paths made before the fork: the child of a threaded process allocates nothing.
  const std::string lockPath = shared / "tavrin.lock";
  const std::string socketPath = shared / "tavrin.socket";
  auto squatter = OtherUser::start([&](int out) {
    OtherUser::becomeOther();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(5);
    OtherUser::listenAndReport(OtherUser::boundSocket(socketPath), out);
  });
  ASSERT_TRUE(squatter.ready());

  FILE* first = ::popen(probeCommand(shared, "").c_str(), "r");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(readLine(first), "first") << "the other user's lock stopped the launch";
  const auto second =
      testsupport::runCommand(probeCommand(shared, shellQuoted("tavrin://auth/callback?code=secret")));
  EXPECT_EQ(second.exitCode, 3);
  EXPECT_EQ(readLine(first), "activated");
  EXPECT_EQ(readLine(first), "tavrin://auth/callback?code=secret");
  ::pclose(first);
  EXPECT_EQ(squatter.stopAndCollect(), "") << "the other user heard the forwarded URL";
  std::filesystem::remove_all(shared);
}

TEST(SingleInstanceGuardTest, ALaterLaunchSendsNothingToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as a second local user needs root";
  const auto runtime = shortRuntimeFolder();
  ASSERT_FALSE(runtime.empty());
  // Holds our lock and binds in our folder, then listens as another user: only the peer
  // check can tell.
  const std::string lockPath = runtime / "tavrin.lock";
  const std::string socketPath = runtime / "tavrin.socket";
  auto listener = OtherUser::start([&](int out) {
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(5);
    const int socket = OtherUser::boundSocket(socketPath);
    OtherUser::becomeOther();
    OtherUser::listenAndReport(socket, out);
  });
  ASSERT_TRUE(listener.ready());
  const auto later =
      testsupport::runCommand(probeCommand(runtime, shellQuoted("tavrin://auth/callback?code=secret")));
  // It quits without sending, and says why: the first copy cannot be reached.
  EXPECT_EQ(later.exitCode, 5);
  EXPECT_EQ(listener.stopAndCollect(), "");
  std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceGuardTest, AClientThatDripsBytesCannotKeepARealLaunchFromBeingHeard) {
  ListeningGuard first;
  ASSERT_TRUE(first.listening);
  const int dripper = connectTo(first.guard.socketPath());
  ASSERT_GE(dripper, 0);
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      if (::send(dripper, "a", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(sendRaw(first.guard.socketPath(), "activate\nhttps://callback/\n"));
  // The dripper alone would hold the listener for 20 s.
  EXPECT_EQ(first.heard(std::chrono::seconds(6)),
            (std::vector<std::vector<std::string>>{{"https://callback/"}}));
  stop = true;
  drip.join();
  ::close(dripper);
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
