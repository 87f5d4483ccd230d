#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "foundation/ChildProcess.h"
#include "platform/dbus/DBusConnection.h"
#include "platform/dbus/NetworkManagerPathSource.h"
#include "platform/netlink/RoutePathSource.h"
#include "testsupport/Command.h"

namespace tavrin::app {
namespace {
using namespace std::chrono_literals;
using platform::dbus::BusKind;
using platform::dbus::DBusConnection;

// Reports as they arrive on the source's thread.
class Recorder {
 public:
  void add(bool reachable) {
    std::lock_guard lock(mutex_);
    seen_.push_back(reachable);
  }
  // Waits (at most 10 s) until `count` reports arrived, and returns them.
  std::vector<bool> waitFor(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (seen_.size() >= count || std::chrono::steady_clock::now() > deadline) return seen_;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<bool> seen_;
};

int systemSend(const std::string& arguments) {
  return testsupport::runCommand("dbus-send --system " + arguments).exitCode;
}

class NetworkManagerReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
      if (std::getenv("CI")) FAIL() << "CI must run these tests on a private system bus";
      GTEST_SKIP() << "no private system bus (run under scripts/with-dbus --system)";
    }
    bus = DBusConnection::open(BusKind::system);
    mock = foundation::spawnDetached("/usr/bin/python3",
                                     {"-m", "dbusmock", "--system", "--template", "networkmanager"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bus->nameOwner(platform::dbus::NetworkManagerPathSource::kName, 1s) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(bus->nameOwner(platform::dbus::NetworkManagerPathSource::kName, 1s))
        << "the mock did not start";
  }

  void TearDown() override {
    if (mock > 0) kill(mock, SIGTERM);
  }

  static int setState(int state) {
    return systemSend(
        "--print-reply --dest=org.freedesktop.NetworkManager /org/freedesktop/NetworkManager "
        "org.freedesktop.DBus.Mock.SetGlobalConnectionState uint32:" +
        std::to_string(state));
  }

  std::shared_ptr<DBusConnection> bus;
  int mock = -1;
};

TEST_F(NetworkManagerReachabilityTest, ReportsTheStateAtStartAndEveryChangeFromNetworkManagerOnly) {
  Recorder recorder;
  auto monitor = std::make_shared<SystemNetworkReachabilityMonitor>(
      std::make_unique<platform::dbus::NetworkManagerPathSource>(bus));
  monitor->start([&recorder](bool reachable) { recorder.add(reachable); });
  // The mock starts fully connected.
  EXPECT_EQ(recorder.waitFor(1), std::vector<bool>{true});

  ASSERT_EQ(setState(20), 0);
  EXPECT_EQ(recorder.waitFor(2), (std::vector<bool>{true, false}));
  EXPECT_FALSE(monitor->isReachable());

  // Another program on the bus claims NetworkManager is connected: ignored.
  ASSERT_EQ(systemSend("--type=signal /org/freedesktop/NetworkManager "
                       "org.freedesktop.NetworkManager.StateChanged uint32:70"),
            0);
  ASSERT_EQ(setState(40), 0);
  EXPECT_EQ(recorder.waitFor(3), (std::vector<bool>{true, false, false}));
  ASSERT_EQ(setState(70), 0);
  EXPECT_EQ(recorder.waitFor(4), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(monitor->isReachable());
  monitor->cancel();
}

TEST(RouteReachabilityTest, TheRoutingTableAnswersAsTheIpToolReadsIt) {
  const bool expected =
      !testsupport::runCommand("ip -4 route show default table main; ip -6 route show default table main")
           .output.empty();
  EXPECT_EQ(platform::netlink::RoutePathSource::hasDefaultRoute(), expected);
  Recorder recorder;
  auto monitor = std::make_shared<SystemNetworkReachabilityMonitor>(
      std::make_unique<platform::netlink::RoutePathSource>());
  monitor->start([&recorder](bool reachable) { recorder.add(reachable); });
  EXPECT_EQ(recorder.waitFor(1), std::vector<bool>{expected});
  monitor->cancel();
}

// CI runs every test where only loopback exists, so that no test can reach past the machine
// even when the code under test is broken; .ci/run says "unavailable" where the machine cannot
// make such a namespace. Its default routes lead into loopback too: the app sees a network
// path, as on a user's machine, and whatever it sends elsewhere goes nowhere.
TEST(RouteReachabilityTest, UnderCiTheTestsRunWhereOnlyLoopbackExists) {
  const char* ci = std::getenv("CI");
  if (ci == nullptr || std::string_view(ci).empty())
    GTEST_SKIP() << "only CI promises a loopback-only network";
  const char* network = std::getenv("TAVRIN_CI_NETWORK");
  if (network != nullptr && std::string_view(network) == "unavailable") {
    GTEST_SKIP() << "this CI machine cannot make a network namespace, as .ci/run said";
  }
  // The interfaces of this process's own namespace (sysfs would show those of its mounter's).
  EXPECT_EQ(testsupport::runCommand("ip -o link show | cut -d: -f2").output, " lo\n");
  const auto routes =
      testsupport::runCommand("ip -4 route show table all; ip -6 route show table all").output;
  std::istringstream lines(routes);
  for (std::string route; std::getline(lines, route);) {
    EXPECT_NE(route.find(" dev lo"), std::string::npos) << route;
  }
  EXPECT_TRUE(platform::netlink::RoutePathSource::hasDefaultRoute());
}

}  // namespace
}  // namespace tavrin::app
