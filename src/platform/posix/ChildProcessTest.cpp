#include "foundation/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tavrin::foundation {
namespace {

TEST(ChildProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  const auto outcome = runAndCollect("/usr/bin/printf", {"%s|%s", "$HOME; rm -rf x", "two words"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.output, "$HOME; rm -rf x|two words");
}

TEST(ChildProcessTest, CollectsBothStreamsAndTheExitStatus) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"-c", "echo out; echo err >&2"}, 0, "out\nerr\n"},
      {{"-c", "exit 3"}, 3, ""},
      {{"-c", "kill -9 $$"}, 128 + 9, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = runAndCollect("/bin/sh", c.arguments);
    EXPECT_EQ(outcome.exitStatus, c.status) << c.arguments[1];
    EXPECT_EQ(outcome.output, c.output) << c.arguments[1];
  }
}

TEST(ChildProcessTest, OutputLargerThanAPipeDoesNotStall) {
  const auto outcome = runAndCollect("/usr/bin/head", {"-c", "3145728", "/dev/zero"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.output.size(), 3145728u);
}

TEST(ChildProcessTest, RunsInTheGivenFolder) {
  const auto outcome = runAndCollect("/bin/pwd", {}, {.workingDirectory = "/usr/share"});
  EXPECT_EQ(outcome.output, "/usr/share\n");
}

TEST(ChildProcessTest, AProgramThatCannotStartIsALaunchError) {
  EXPECT_THROW(runAndCollect("/nonexistent/program", {}), ChildProcessLaunchError);
  EXPECT_THROW(runAndCollect("/bin/pwd", {}, {.workingDirectory = "/nonexistent"}), ChildProcessLaunchError);
  EXPECT_THROW(spawnDetached("/nonexistent/program", {}), ChildProcessLaunchError);
}

TEST(ChildProcessTest, OurDescriptorsAreNotInherited) {
  // A descriptor opened without close-on-exec, as a library might.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 0);
  const int high = ::dup2(inheritable, 200);
  ASSERT_EQ(high, 200);
  const auto outcome = runAndCollect("/usr/bin/test", {"-e", "/proc/self/fd/200"});
  ::close(high);
  ::close(inheritable);
  EXPECT_EQ(outcome.exitStatus, 1);
}

TEST(ChildProcessTest, ADetachedProgramIsReapedWhenItEnds) {
  const int pid = spawnDetached("/bin/true", {});
  ASSERT_GT(pid, 0);
  const auto procEntry = "/proc/" + std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::access(procEntry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A zombie keeps its /proc entry until it is reaped.
  EXPECT_NE(::access(procEntry.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tavrin::foundation
