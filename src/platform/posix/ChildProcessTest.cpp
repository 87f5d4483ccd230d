#include "foundation/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

std::string fileContent(const std::filesystem::path& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  if (fd >= 0) ::close(fd);
  return content;
}

// Polls `done` for up to ten seconds: the process ends on its own time.
template <class Done>
bool within10s(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(ChildProcessTest, AStartedProgramGetsExactlyItsEnvironmentAndWritesToItsFile) {
  const auto output = std::filesystem::temp_directory_path() / ("child-output-" + std::to_string(::getpid()));
  {
    std::FILE* old = std::fopen(output.c_str(), "w");
    std::fputs("earlier run\n", old);
    std::fclose(old);
  }
  const int inheritable = ::dup2(::open("/dev/null", O_RDONLY), 201);
  auto child =
      ChildProcess::start("/bin/sh", {"-c", "env; echo err >&2; test -e /proc/self/fd/201 && echo leaked"},
                          {.environment = {"ONLY=this", "SECOND=two words"}, .outputFile = output});
  ::close(inheritable);
  ASSERT_GT(child->pid(), 0);
  EXPECT_TRUE(within10s([&] { return !child->isRunning(); }));
  const std::string content = fileContent(output);
  EXPECT_NE(content.find("ONLY=this\n"), std::string::npos) << content;
  EXPECT_NE(content.find("SECOND=two words\n"), std::string::npos) << content;
  EXPECT_EQ(content.find("HOME="), std::string::npos) << content;
  EXPECT_EQ(content.find("earlier run"), std::string::npos) << "the file starts empty";
  EXPECT_NE(content.find("err\n"), std::string::npos) << content;
  EXPECT_EQ(content.find("leaked"), std::string::npos) << content;
  std::filesystem::remove(output);
}

TEST(ChildProcessTest, AnEndedChildIsReapedAndNeverSignalled) {
  auto child = ChildProcess::start("/bin/sleep", {"30"}, {.environment = {}, .outputFile = "/dev/null"});
  const int pid = child->pid();
  EXPECT_TRUE(child->isRunning());
  EXPECT_TRUE(processExists(pid));
  EXPECT_TRUE(child->signal(ProcessSignal::terminate));
  EXPECT_TRUE(within10s([&] { return !child->isRunning(); }));
  EXPECT_FALSE(processExists(pid)) << "reaped, not a zombie";
  EXPECT_FALSE(child->signal(ProcessSignal::kill));
}

TEST(ChildProcessTest, StartFailuresSayWhatFailed) {
  EXPECT_THROW(
      ChildProcess::start("/bin/true", {}, {.environment = {}, .outputFile = "/nonexistent/dir/log"}),
      std::filesystem::filesystem_error);
  EXPECT_THROW(
      ChildProcess::start("/nonexistent/program", {}, {.environment = {}, .outputFile = "/dev/null"}),
      ChildProcessLaunchError);
}

TEST(ChildProcessTest, RecordedIdsExistOnlyWhenAProcessHoldsThem) {
  EXPECT_TRUE(processExists(::getpid()));
  EXPECT_TRUE(processExists(1)) << "another user's process exists though it may not be signalled";
  EXPECT_FALSE(processExists(0));
  EXPECT_FALSE(processExists(-1));
  EXPECT_FALSE(signalProcess(0, ProcessSignal::terminate));
  EXPECT_FALSE(signalProcess(-1, ProcessSignal::kill));
  auto child = ChildProcess::start("/bin/sleep", {"30"}, {.environment = {}, .outputFile = "/dev/null"});
  EXPECT_TRUE(signalProcess(child->pid(), ProcessSignal::kill));
  EXPECT_TRUE(within10s([&] { return !child->isRunning(); }));
}

}  // namespace
}  // namespace tavrin::foundation
