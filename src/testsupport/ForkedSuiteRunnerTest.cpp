#include "testsupport/ForkedSuiteRunner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace tavrin::testsupport {
namespace {

// The suite below runs only as the child of the test after it: one test of every ending.
TEST(ForkedSuiteRunnerChild, DISABLED_Crashes) { std::abort(); }
TEST(ForkedSuiteRunnerChild, DISABLED_PassesAfterACrash) {
  // A sandbox of its own: the crashed test's process left no file here.
  EXPECT_TRUE(std::filesystem::is_empty(processSandbox() / "home"));
  std::filesystem::create_directories(processSandbox() / "home" / "written");
}
TEST(ForkedSuiteRunnerChild, DISABLED_Fails) { FAIL() << "as asked"; }
TEST(ForkedSuiteRunnerChild, DISABLED_Hangs) { std::this_thread::sleep_for(std::chrono::hours(1)); }
TEST(ForkedSuiteRunnerChild, DISABLED_Leaks) {
  auto* lost = new int[64];
  lost[0] = 1;
  lost = nullptr;
}
TEST(ForkedSuiteRunnerChild, DISABLED_PassesInItsOwnSandbox) {
  EXPECT_TRUE(std::filesystem::is_empty(processSandbox() / "home"));
}

TEST(ForkedSuiteRunnerTest, EveryTestOfTheSuiteRunsAndEachOneThatDidNotPassIsNamed) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto run = runCommand(shellQuoted(self.string()) +
                              " --gtest_also_run_disabled_tests --tavrin_suite=ForkedSuiteRunnerChild"
                              " --tavrin_test_timeout=3 2>&1");
  const bool leakCheck = __lsan_do_leak_check != nullptr;
  EXPECT_EQ(run.exitCode, 1) << run.output;
  for (const std::string line : {
           "[  CRASHED ] ForkedSuiteRunnerChild.DISABLED_Crashes: its process was ended by signal 6",
           "[       OK ] ForkedSuiteRunnerChild.DISABLED_PassesAfterACrash",
           "[  FAILED  ] ForkedSuiteRunnerChild.DISABLED_Fails (its process exited with status 1)",
           "[  TIMEOUT ] ForkedSuiteRunnerChild.DISABLED_Hangs: still running after 3 s",
           "[       OK ] ForkedSuiteRunnerChild.DISABLED_PassesInItsOwnSandbox",
       }) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  // The summary names every test that did not pass, and only those; a leak counts where the
  // leak check runs.
  std::string summary = "each in a process of its own; " + std::string(leakCheck ? "4" : "3") +
                        " did not pass:\n"
                        "[  FAILED  ] ForkedSuiteRunnerChild.DISABLED_Crashes\n"
                        "[  FAILED  ] ForkedSuiteRunnerChild.DISABLED_Fails\n"
                        "[  FAILED  ] ForkedSuiteRunnerChild.DISABLED_Hangs\n";
  if (leakCheck) summary += "[  FAILED  ] ForkedSuiteRunnerChild.DISABLED_Leaks\n";
  EXPECT_TRUE(run.output.ends_with(summary)) << run.output;
}

TEST(ForkedSuiteRunnerTest, ASuiteWithoutATestToRunFails) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto run = runCommand(shellQuoted(self.string()) + " --tavrin_suite=NoSuchSuite 2>&1");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("No enabled test in the suite NoSuchSuite"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tavrin::testsupport
