#include "foundation/ProcessMetrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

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

TEST(ProcessSnapshotStoreTest, ExportsOneSortedLinePerSnapshot) {
  ProcessSnapshotStore store;
  EXPECT_EQ(store.exportNDJSON(), "");
  ProcessSnapshot first{runtime::WallTime{std::chrono::seconds{1'700'000'000}},
                        {"ready", "none", "stopped", std::nullopt, "normal", "app_launch"},
                        ProcessMetrics{42, "tavrin", 1, 2, 3, 4, 5},
                        std::nullopt};
  store.append(first);
  const std::string firstLine =
      R"({"appProcess":{"name":"tavrin","pid":42,"residentBytes":1,"systemTimeNanos":5,"threadCount":3,)"
      R"("userTimeNanos":4,"virtualBytes":2},"context":{"activeFormatter":"none","appState":"ready",)"
      R"("daemonState":"stopped","memoryPressureLevel":"normal","reason":"app_launch"},)"
      R"("timestamp":"2023-11-14T22:13:20Z"})";
  EXPECT_EQ(store.exportNDJSON(), firstLine);
  ProcessSnapshot second = first;
  second.context.captureAttemptID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  second.appProcess.reset();
  second.managedLocalDaemonProcess = ProcessMetrics{7, kManagedLocalDaemonProcessName, 1, 1, 1, 1, 1};
  store.append(second);
  const auto exported = store.exportNDJSON();
  ASSERT_EQ(std::count(exported.begin(), exported.end(), '\n'), 1);
  const auto secondLine = exported.substr(exported.find('\n') + 1);
  EXPECT_EQ(secondLine.find("appProcess"), std::string::npos);
  EXPECT_EQ(
      secondLine.rfind(R"({"context":{"activeFormatter":"none","appState":"ready","captureAttemptID":)", 0),
      0u);
  EXPECT_NE(secondLine.find(R"("managedLocalDaemonProcess":{"name":"tavrin-managed-llm-server","pid":7,)"),
            std::string::npos);
  EXPECT_EQ(decodeJson<ProcessSnapshot>(secondLine), second);
}

}  // namespace
}  // namespace tavrin::foundation
