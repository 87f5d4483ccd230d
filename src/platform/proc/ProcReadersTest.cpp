#include "platform/proc/ProcReaders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/Command.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation::proc {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string statLine(const std::string& comm, char state, int utime, int stime, int threads, long vsize) {
  std::ostringstream line;
  line << "4242 (" << comm << ") " << state << " 1 4242 4242 0 -1 4194560 100 0 0 0 " << utime << ' ' << stime
       << " 0 0 20 0 " << threads << " 0 12345 " << vsize << " 300 18446744073709551615\n";
  return line.str();
}

class ProcFixture : public testing::Test {
 protected:
  std::filesystem::path root = testsupport::processSandbox() / "fake-root";
  void TearDown() override { std::filesystem::remove_all(root); }
};

TEST_F(ProcFixture, ReadsFiguresAndConvertsTicksToNanoseconds) {
  ASSERT_EQ(::sysconf(_SC_CLK_TCK), 100) << "the expected figures assume 100 ticks per second";
  writeFile(root / "proc/4242/stat", statLine("tavrin) (x y", 'S', 250, 50, 7, 987654321));
  writeFile(root / "proc/4242/statm", "50000 300 100 1 0 2000 0\n");
  const auto metrics = readProcessMetrics(root, 4242, "app");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(*metrics, (ProcessMetrics{4242, "app", 300 * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)),
                                      987654321, 7, 2'500'000'000, 500'000'000}));
}

TEST_F(ProcFixture, ExitedOrUnreadableProcessesYieldNothing) {
  struct Case {
    const char* name;
    std::string stat;
    std::string statm;
  };
  const Case cases[] = {
      {"zombie", statLine("a", 'Z', 1, 1, 1, 1), "1 1"},
      {"dead", statLine("a", 'X', 1, 1, 1, 1), "1 1"},
      {"no statm", statLine("a", 'S', 1, 1, 1, 1), ""},
      {"truncated stat", "4242 (a) S 1 2 3\n", "1 1"},
      {"no parenthesis", "4242 a S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22\n", "1 1"},
      {"not numbers", "4242 (a) S 1 4242 4242 0 -1 4194560 100 0 0 0 abc def 0 0 20 0 1 0 12345 100 300\n",
       "1 1"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    writeFile(root / "proc/4242/stat", c.stat);
    if (!c.statm.empty()) writeFile(root / "proc/4242/statm", c.statm);
    EXPECT_FALSE(readProcessMetrics(root, 4242, "x")) << c.name;
  }
}

TEST_F(ProcFixture, HardwareModelIsTheDmiProductNameElseUnknown) {
  EXPECT_EQ(readHardwareModel(root), "unknown");
  writeFile(root / "sys/class/dmi/id/product_name", "\n");
  EXPECT_EQ(readHardwareModel(root), "unknown");
  writeFile(root / "sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 9\n");
  EXPECT_EQ(readHardwareModel(root), "ThinkPad X1 Carbon Gen 9");
  writeFile(root / "sys/class/dmi/id/product_name", "Mod\xe8le\n");
  EXPECT_EQ(readHardwareModel(root), "Mod\xef\xbf\xbdle");
  EXPECT_FALSE(readHardwareModel(kSystemRoot).empty());
}

TEST_F(ProcFixture, OsVersionIsVersionIdInThreeNumbers) {
  struct Case {
    const char* osRelease;
    const char* expected;
  };
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n", "12.0.0"},
      {"VERSION_ID=22.04\n", "22.4.0"},
      {"VERSION_ID='3.18.4'\n", "3.18.4"},
      {"NAME=Arch Linux\n", "0.0.0"},
  };
  EXPECT_EQ(readOsVersion(root), "0.0.0");
  for (const auto& c : cases) {
    writeFile(root / "etc/os-release", c.osRelease);
    EXPECT_EQ(readOsVersion(root), c.expected) << c.osRelease;
  }
}

TEST_F(ProcFixture, DebianVersionKeepsThePointRelease) {
  struct Case {
    const char* debianVersion;
    const char* expected;
  };
  const Case cases[] = {
      {"12.8\n", "12.8.0"}, {"11.11", "11.11.0"}, {"trixie/sid\n", "12.0.0"}, {"", "12.0.0"}};
  writeFile(root / "etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n");
  for (const auto& c : cases) {
    writeFile(root / "etc/debian_version", c.debianVersion);
    EXPECT_EQ(readOsVersion(root), c.expected) << c.debianVersion;
  }
}

TEST_F(ProcFixture, PrettyNameAndHostName) {
  struct Case {
    const char* osRelease;
    const char* expected;
  };
  const Case cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=Gentoo\n", "Gentoo"},
      {"NAME=Alpine\n", "Linux"},
  };
  EXPECT_EQ(readOsPrettyName(root), "Linux");
  for (const auto& c : cases) {
    writeFile(root / "etc/os-release", c.osRelease);
    EXPECT_EQ(readOsPrettyName(root), c.expected) << c.osRelease;
  }
  EXPECT_EQ(readHostName(root), "localhost");
  writeFile(root / "proc/sys/kernel/hostname", "ada-laptop\n");
  EXPECT_EQ(readHostName(root), "ada-laptop");
  char own[256] = {};
  ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
  EXPECT_EQ(readHostName(kSystemRoot), own);
}

TEST(ProcReadersTest, OwnProcessAgreesWithPs) {
  const auto self = currentProcess();
  const auto metrics = ProcessMetrics::read(self.pid, "app");
  std::istringstream ps(
      testsupport::runCommand("ps -o rss=,vsz=,nlwp= -p " + std::to_string(self.pid)).output);
  std::uint64_t rssKiB = 0, vszKiB = 0;
  std::int64_t threads = 0;
  ASSERT_TRUE(ps >> rssKiB >> vszKiB >> threads) << "ps is needed as the independent reader";
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->pid, self.pid);
  EXPECT_EQ(metrics->threadCount, threads);
  // Memory moves between the two reads (running ps allocates); a few MiB of slack.
  EXPECT_NEAR(static_cast<double>(metrics->virtualBytes / 1024), static_cast<double>(vszKiB), 8192.0);
  EXPECT_NEAR(static_cast<double>(metrics->residentBytes / 1024), static_cast<double>(rssKiB), 8192.0);
  EXPECT_GT(metrics->residentBytes, 0u);
}

TEST(ProcReadersTest, ReapedZombieAndNonPositivePidsYieldNothing) {
  const pid_t reaped = ::fork();
  if (reaped == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(reaped, nullptr, 0), reaped);
  EXPECT_FALSE(ProcessMetrics::read(reaped, "reaped"));

  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  // Wait (bounded) until the kernel shows the unreaped child as a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ProcessMetrics::read(zombie, "zombie"));
  ::waitpid(zombie, nullptr, 0);

  EXPECT_FALSE(ProcessMetrics::read(0, "zero"));
  EXPECT_FALSE(ProcessMetrics::read(-1, "negative"));
}

}  // namespace
}  // namespace tavrin::foundation::proc
