#include "platform/posix/CoreDumps.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/CoreDumpControl.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation::posix {
namespace {

namespace fs = std::filesystem;

// The files a core dump could have left in `folder` ("core", "core.<pid>", ...).
std::vector<fs::path> coreFilesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("core")) found.push_back(entry.path());
  return found;
}

// A process that crashes (SIGQUIT, whose default is a core dump) with the core size limit
// raised as far as it goes leaves no core file once it kept its memory out, where the same
// crash without the guard leaves one.
TEST(CoreDumpsTest, ACrashAfterwardsWritesNoCoreFile) {
  const fs::path folder = testsupport::processSandbox() / "core-dumps";
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (const auto reason = testsupport::whyThisMachineWritesNoCoreFiles(folder); !reason.empty())
    GTEST_SKIP() << reason;
  fs::remove_all(folder);  // whatever name the control's core file took
  fs::create_directories(folder);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testsupport::allowCoreFilesAsFarAsPossible();
    if (::chdir(folder.c_str()) != 0) ::_exit(2);
    if (!keepMemoryOutOfCoreDumps()) ::_exit(3);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(4);
    ::raise(SIGQUIT);
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status)) << "the crash dumped the memory";
  EXPECT_TRUE(coreFilesIn(folder).empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::foundation::posix
