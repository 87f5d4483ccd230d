#include "platform/dbus/DBusConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/ChildProcess.h"

extern char** environ;

namespace tavrin::platform::dbus {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

template <class Predicate>
bool waitUpTo10s(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return done();
}

// A bus daemon of the test's own goes away, as the session's does at a logout: the connection
// tells its close watches once (a watch asked for later at once), refuses new subscriptions
// without throwing, and fails calls with a DBusError the caller catches.
TEST(DBusConnectionTest, ABusThatGoesAwayIsToldAndFailsWithoutThrowingFromSubscriptions) {
  if (!fs::exists("/usr/bin/dbus-daemon")) {
    if (std::getenv("CI")) FAIL() << "CI must run this test with dbus-daemon";
    GTEST_SKIP() << "dbus-daemon is not installed";
  }
  const fs::path folder = fs::temp_directory_path() / ("tavrin-bus-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string address = "unix:path=" + (folder / "bus").string();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  auto daemon = foundation::ChildProcess::start(
      "/usr/bin/dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address},
      {environment, folder / "daemon.log"});
  ASSERT_TRUE(waitUpTo10s([&] { return fs::exists(folder / "bus"); }));
  const auto bus = DBusConnection::openAddress(address);
  std::atomic<int> closes = 0;
  const auto watch = bus->watchClose([&] { ++closes; });
  const auto before = bus->watchNameOwner("org.example.Gone", [](bool) {});

  daemon->signal(foundation::ProcessSignal::terminate);
  ASSERT_TRUE(waitUpTo10s([&] { return closes == 1; }));
  std::atomic<int> lateCloses = 0;
  const auto late = bus->watchClose([&] { ++lateCloses; });
  EXPECT_EQ(lateCloses, 1);
  EXPECT_NO_THROW({
    const auto refused = bus->subscribeSignal({"org.example.Gone", "/", "org.example.Gone", "Changed"},
                                              [](const std::vector<DBusValue>&) {});
  });
  EXPECT_NO_THROW({ const auto refused = bus->watchNameOwner("org.example.Gone", [](bool) {}); });
  EXPECT_THROW(bus->nameOwner("org.example.Gone", 1s), DBusError);
  EXPECT_EQ(closes, 1);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::platform::dbus
