#include <gtest/gtest.h>

#include <vector>

#include "app/reachability/NetworkReachabilityMonitoring.h"
#include "platform/dbus/NetworkManagerPathSource.h"

namespace tavrin::app {
namespace {

// Holds the reporting function so the test can deliver reports, also late ones.
class ScriptedPathSource final : public NetworkPathSource {
 public:
  explicit ScriptedPathSource(std::function<void(NetworkPathStatus)>* onPath) : onPath_(onPath) {}
  void start(std::function<void(NetworkPathStatus)> onPath) override { *onPath_ = std::move(onPath); }
  void cancel() override { ++cancelled; }
  int cancelled = 0;

 private:
  std::function<void(NetworkPathStatus)>* onPath_;
};

TEST(NetworkReachabilityMonitorTest, ReachableUntilTheFirstReportThenOnlySatisfiedPathsAre) {
  std::function<void(NetworkPathStatus)> report;
  auto monitor =
      std::make_shared<SystemNetworkReachabilityMonitor>(std::make_unique<ScriptedPathSource>(&report));
  EXPECT_TRUE(monitor->isReachable());
  std::vector<bool> seen;
  monitor->start([&seen](bool reachable) { seen.push_back(reachable); });
  EXPECT_TRUE(monitor->isReachable());

  report(NetworkPathStatus::requiresConnection);
  EXPECT_FALSE(monitor->isReachable());
  report(NetworkPathStatus::satisfied);
  report(NetworkPathStatus::satisfied);
  report(NetworkPathStatus::unsatisfied);
  // Repeats are passed on: filtering them is the receiver's business.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));
  EXPECT_FALSE(monitor->isReachable());
}

TEST(NetworkReachabilityMonitorTest, AReportQueuedWhenTheMonitorIsGoneDoesNothing) {
  std::function<void(NetworkPathStatus)> report;
  int calls = 0;
  {
    auto monitor =
        std::make_shared<SystemNetworkReachabilityMonitor>(std::make_unique<ScriptedPathSource>(&report));
    monitor->start([&calls](bool) { ++calls; });
  }
  report(NetworkPathStatus::satisfied);
  EXPECT_EQ(calls, 0);
}

TEST(NetworkReachabilityMonitorTest, NetworkManagerStatesMapToPaths) {
  using platform::dbus::NetworkManagerPathSource;
  struct Case {
    std::uint32_t state;
    NetworkPathStatus status;
  };
  const Case cases[] = {{0, NetworkPathStatus::unsatisfied},         {10, NetworkPathStatus::unsatisfied},
                        {20, NetworkPathStatus::unsatisfied},        {30, NetworkPathStatus::unsatisfied},
                        {40, NetworkPathStatus::requiresConnection}, {50, NetworkPathStatus::unsatisfied},
                        {60, NetworkPathStatus::satisfied},          {70, NetworkPathStatus::satisfied}};
  for (const auto& c : cases) EXPECT_EQ(NetworkManagerPathSource::pathStatus(c.state), c.status) << c.state;
}

}  // namespace
}  // namespace tavrin::app
