#include "foundation/WriteFailure.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

std::error_code systemError(int number) { return {number, std::system_category()}; }

TEST(WriteFailureTest, TheErrorSaysWhetherTheDiskIsFullOrTheFolderTakesNoWrites) {
  const fs::path writable = testsupport::processSandbox() / "writable";
  fs::create_directories(writable);
  struct Case {
    const char* name;
    std::error_code error;
    WriteFailureCause expected;
  };
  const Case cases[] = {
      {"read-only file system", systemError(EROFS), WriteFailureCause::readOnly},
      {"no permission", systemError(EACCES), WriteFailureCause::readOnly},
      {"not permitted", systemError(EPERM), WriteFailureCause::readOnly},
      {"full disk", systemError(ENOSPC), WriteFailureCause::noSpace},
      {"full quota", systemError(EDQUOT), WriteFailureCause::noSpace},
      {"file size limit", std::make_error_code(std::errc::file_too_large), WriteFailureCause::noSpace},
      {"input/output error in a folder that takes writes", systemError(EIO), WriteFailureCause::noSpace},
      {"no error told, a folder that takes writes", {}, WriteFailureCause::noSpace},
  };
  for (const Case& c : cases) EXPECT_EQ(writeFailureCause(c.error, writable), c.expected) << c.name;
  fs::remove_all(writable);
}

// Whether a folder mounted read-only (or, without the right to mount, one we may not write
// to), with no error told and with an input/output error, is judged read-only; and a folder
// still to be made inside it. Run in a child, which may have a mount table of its own.
TEST(WriteFailureTest, AFolderThatTakesNoWritesIsReadOnlyWhateverTheErrorSaid) {
  const fs::path folder = testsupport::processSandbox() / "read-only";
  fs::create_directories(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    const bool mounted =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!mounted && ::chmod(folder.c_str(), 0555) != 0) ::_exit(2);
    const bool readOnly = writeFailureCause({}, folder) == WriteFailureCause::readOnly &&
                          writeFailureCause(systemError(EIO), folder) == WriteFailureCause::readOnly &&
                          writeFailureCause({}, folder / "to-be-made") == WriteFailureCause::readOnly;
    ::_exit(readOnly ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::foundation
