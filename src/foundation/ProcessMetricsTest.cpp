#include "foundation/ProcessMetrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tavrin::foundation {
namespace {

ProcessSnapshot::Context context(std::string reason) {
  return {"ready", "none", "stopped", std::nullopt, "normal", std::move(reason)};
}

TEST(ProcessSnapshotTest, WithoutServerPidOnlyTheAppIsMeasured) {
  runtime::ManualClock clock;
  const auto snapshot = ProcessSnapshot::capture(context("periodic"), std::nullopt, clock);
  EXPECT_EQ(snapshot.timestamp, clock.now());
  ASSERT_TRUE(snapshot.appProcess);
  EXPECT_EQ(snapshot.appProcess->pid, ::getpid());
  EXPECT_FALSE(snapshot.managedLocalDaemonProcess);
  const auto metadata = snapshot.diagnosticMetadata();
  EXPECT_EQ(metadata.count("daemon.pid"), 0u);
  EXPECT_EQ(metadata.count("captureAttemptID"), 0u);
  EXPECT_EQ(metadata.at("managedLocalDaemonState"), "stopped");
  EXPECT_EQ(metadata.at("app.cpuTimeNanos"),
            std::to_string(snapshot.appProcess->userTimeNanos + snapshot.appProcess->systemTimeNanos));
}

TEST(ProcessSnapshotTest, ServerPidsThatNameNoProcessAreAbsent) {
  for (const std::int64_t pid : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1} << 40}) {
    const auto snapshot = ProcessSnapshot::capture(context("periodic"), pid);
    EXPECT_FALSE(snapshot.managedLocalDaemonProcess) << pid;
  }
}

TEST(ProcessSnapshotTest, FlattensEveryFigureAsPlainDecimal) {
  ProcessSnapshot snapshot;
  snapshot.context = {"recording", "openai", "ready", "A-1", "warning", "recording_start"};
  snapshot.appProcess = ProcessMetrics{10, "app", 1000, 2000, 3, 4, 5};
  snapshot.managedLocalDaemonProcess =
      ProcessMetrics{20, kManagedLocalDaemonProcessName, 6, 7, 8, 18'000'000'000'000'000'000ULL, 1};
  const std::map<std::string, std::string> expected{
      {"reason", "recording_start"},
      {"appState", "recording"},
      {"activeFormatter", "openai"},
      {"managedLocalDaemonState", "ready"},
      {"memoryPressureLevel", "warning"},
      {"captureAttemptID", "A-1"},
      {"app.pid", "10"},
      {"app.rssBytes", "1000"},
      {"app.virtualBytes", "2000"},
      {"app.threadCount", "3"},
      {"app.cpuTimeNanos", "9"},
      {"daemon.pid", "20"},
      {"daemon.rssBytes", "6"},
      {"daemon.virtualBytes", "7"},
      {"daemon.threadCount", "8"},
      {"daemon.cpuTimeNanos", "18000000000000000001"},
  };
  EXPECT_EQ(snapshot.diagnosticMetadata(), expected);
}

TEST(ProcessSnapshotStoreTest, KeepsTheNewest600InOrder) {
  struct Case {
    int appends;
    int firstKept;
  };
  for (const auto c : {Case{600, 1}, Case{601, 2}, Case{1000, 401}}) {
    ProcessSnapshotStore store;
    for (int n = 1; n <= c.appends; ++n)
      store.append(ProcessSnapshot{{}, context(std::to_string(n)), {}, {}});
    const auto kept = store.snapshots();
    ASSERT_EQ(kept.size(), 600u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(kept[i].context.reason, std::to_string(c.firstKept + static_cast<int>(i))) << c.appends;
    }
  }
}

}  // namespace
}  // namespace tavrin::foundation
