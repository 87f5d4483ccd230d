// The relaunch program against a stand-in for the quitting app: a sleeper whose pidfd it gets.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "foundation/ChildProcess.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

std::set<std::string> descriptorsOf(int pid) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    names.insert(entry.path().filename().string() + " " + fs::read_symlink(entry.path(), error).string());
  return names;
}

TEST(RelaunchTest, StartsTheProgramOnlyOnceTheOldProcessHasEndedAndPassesNoDescriptor) {
  const fs::path folder = fs::temp_directory_path() / ("relaunch-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path marker = folder / "started";

  auto old = ChildProcess::start("/bin/sleep", {"0.6"}, {{}, folder / "sleep.log"});
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, old->pid(), 0));
  ASSERT_GE(pidfd, 0);
  const int relauncher = spawnRelauncher(TAVRIN_RELAUNCHER, pidfd, "/bin/sh",
                                         {"-c", "echo \"$1\" > \"$0\"", marker.string(), "two words"});
  ::close(pidfd);

  // While it waits it holds the standard three and the pidfd, nothing of ours. Read again
  // until it has settled: a child that has not reached its program yet still holds the
  // descriptor its start reports through, which closes on its own.
  const std::set<std::string> expected{"0 /dev/null", "1 /dev/null", "2 /dev/null", "3 anon_inode:[pidfd]"};
  std::set<std::string> held;
  for (int i = 0; i < 50 && held != expected; ++i) {
    held = descriptorsOf(relauncher);
    if (held != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(held, expected);
  EXPECT_FALSE(fs::exists(marker));

  for (int i = 0; i < 500 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_FALSE(old->isRunning());
  std::string text;
  for (int i = 0; i < 100 && text.empty(); ++i) {
    text = std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(marker)), {});
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "two words\n");
  fs::remove_all(folder);
}

TEST(RelaunchTest, AMissingRelauncherIsALaunchError) {
  EXPECT_THROW(relaunchAfterExit("/nonexistent/tavrin-relaunch", "/bin/true", {}), ChildProcessLaunchError);
}

}  // namespace
}  // namespace tavrin::foundation
