#include "platform/pressure/PsiPressureSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

TEST(PsiPressureSourceTest, ParsesTheAveragesOfThePressureFile) {
  struct Case {
    const char* text;
    std::optional<PsiAverages> expected;
  };
  const Case cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
       PsiAverages{0, 0}},
      {"some avg10=3.50 avg60=1.20 avg300=0.40 total=912345\nfull avg10=5.25 avg60=2.00 avg300=0.10 "
       "total=45\n",
       PsiAverages{3.5, 5.25}},
      {"some avg10=12.00 avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
      {"full avg10=nan? avg60=0.00\nsome avg10=1.00\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePsiAverages(c.text), c.expected) << c.text;
}

TEST(PsiPressureSourceTest, ParsesTheTotalsOfThePressureFile) {
  struct Case {
    const char* text;
    std::optional<PsiTotals> expected;
  };
  using std::chrono::microseconds;
  const Case cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=912345\nfull avg10=0.00 avg60=0.00 avg300=0.00 "
       "total=45\n",
       PsiTotals{microseconds{912345}, microseconds{45}}},
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=1\n", std::nullopt},
      {"some avg10=0.00 total=-5\nfull avg10=0.00 total=1\n", std::nullopt},
      {"some avg10=0.00 total=x\nfull avg10=0.00 total=1\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePsiTotals(c.text), c.expected) << c.text;
}

// A trigger event counts only when the stall total grew by its threshold over the window:
// triggers that any process arms fire without the threshold being reached.
TEST(PsiPressureSourceTest, TriggerEventsCountOnlyWithStallGrowthOverTheWindow) {
  struct Step {
    std::chrono::milliseconds at;
    long someTotal, fullTotal;
    bool someEvent, fullEvent;
    StallConfirmation expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {"events without growth",
       {{milliseconds{0}, 1000, 10, false, false, {}},
        {milliseconds{1200}, 1000, 10, true, true, {}},
        {milliseconds{1900}, 1014, 10, true, false, {}}}},
      {"some growth past its threshold",
       {{milliseconds{0}, 1000, 10, false, false, {}},
        {milliseconds{1500}, 81000, 10, true, false, {true, false}}}},
      {"full growth past its threshold",
       {{milliseconds{0}, 0, 0, false, false, {}},
        {milliseconds{900}, 150000, 120000, true, true, {true, true}}}},
      {"growth without an event reports nothing",
       {{milliseconds{0}, 0, 0, false, false, {}}, {milliseconds{900}, 900000, 900000, false, false, {}}}},
      {"growth older than the window no longer counts",
       {{milliseconds{0}, 0, 0, false, false, {}},
        {milliseconds{2000}, 500000, 0, false, false, {}},
        {milliseconds{4000}, 500000, 0, false, false, {}},
        {milliseconds{4500}, 510000, 0, true, false, {}}}},
      // Half of each threshold per window (35 and 50 ms every two seconds): twice that lies
      // between the readings, but the window holds only half.
      {"a steady stall of half the thresholds is measured over the window alone",
       {{milliseconds{0}, 0, 0, false, false, {}},
        {milliseconds{2001}, 35018, 50025, false, false, {}},
        {milliseconds{4000}, 70000, 100000, true, true, {}}}},
      {"a stall past the thresholds within the window counts with an older reading",
       {{milliseconds{0}, 0, 0, false, false, {}},
        {milliseconds{2001}, 0, 0, false, false, {}},
        {milliseconds{4000}, 70000, 100000, true, true, {true, true}}}},
  };
  for (const auto& c : cases) {
    const auto file = testsupport::processSandbox() / "memory-pressure-triggered";
    PsiPressureSource source({.pressureFile = file});
    for (const auto& step : c.steps) {
      std::ofstream(file) << "some avg10=0.00 avg60=0.00 avg300=0.00 total=" << step.someTotal << "\n"
                          << "full avg10=0.00 avg60=0.00 avg300=0.00 total=" << step.fullTotal << "\n";
      EXPECT_EQ(source.confirmEvents(runtime::MonotonicTime{step.at}, step.someEvent, step.fullEvent),
                step.expected)
          << c.name << " at " << step.at.count() << " ms";
    }
  }
}

TEST(PsiPressureSourceTest, ReadsTheAveragesOfItsFile) {
  const auto file = testsupport::processSandbox() / "memory-pressure";
  std::ofstream(file) << "some avg10=4.00 avg60=1.00 avg300=0.00 total=10\n"
                         "full avg10=0.10 avg60=0.00 avg300=0.00 total=1\n";
  PsiPressureSource source({.pressureFile = file, .forcePolling = true});
  const auto averages = source.readAverages();
  ASSERT_TRUE(averages);
  EXPECT_GE(averages->someAvg10, PressureThresholds::kSomeWarningPercent);
  EXPECT_LT(averages->fullAvg10, PressureThresholds::kFullCriticalPercent);
}

TEST(PsiPressureSourceTest, FallbackReportsLevelChangesFromItsFile) {
  const auto file = testsupport::processSandbox() / "memory-pressure-polled";
  auto write = [&](const char* some, const char* full) {
    std::ofstream(file) << "some avg10=" << some << " avg60=0.00 avg300=0.00 total=1\n"
                        << "full avg10=" << full << " avg60=0.00 avg300=0.00 total=1\n";
  };
  write("0.00", "0.00");
  std::mutex lock;
  std::condition_variable changed;
  std::vector<MemoryPressureFlags> delivered;
  PsiPressureSource source(
      {.pressureFile = file, .forcePolling = true, .pollInterval = std::chrono::milliseconds(5)});
  source.start([&](MemoryPressureFlags flags) {
    std::lock_guard guard(lock);
    delivered.push_back(flags);
    changed.notify_all();
  });
  auto waitFor = [&](std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return delivered.size() >= count; });
  };
  write("3.60", "0.00");
  ASSERT_TRUE(waitFor(1));
  write("9.00", "5.00");
  ASSERT_TRUE(waitFor(2));
  source.cancel();
  EXPECT_EQ(delivered, (std::vector<MemoryPressureFlags>{
                           static_cast<MemoryPressureFlags>(MemoryPressureFlag::warning),
                           static_cast<MemoryPressureFlags>(MemoryPressureFlag::critical)}));
}

TEST(PsiPressureSourceTest, RealPressureFileTakesTriggersOrIsPolled) {
  if (!std::filesystem::exists("/proc/pressure/memory")) GTEST_SKIP() << "the kernel has no PSI";
  EXPECT_TRUE(PsiPressureSource({}).readAverages());

  PsiPressureSource forced({.pressureFile = "/proc/pressure/memory", .forcePolling = true});
  forced.start([](MemoryPressureFlags) {});
  EXPECT_EQ(forced.mode(), PsiPressureSource::Mode::polling);
  forced.cancel();

  if (::geteuid() != 0) GTEST_SKIP() << "arming PSI triggers needs CAP_SYS_RESOURCE";
  PsiPressureSource armed({});
  armed.start([](MemoryPressureFlags) {});
  EXPECT_EQ(armed.mode(), PsiPressureSource::Mode::triggers);
  armed.cancel();
}

}  // namespace
}  // namespace tavrin::foundation
