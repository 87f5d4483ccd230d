#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream stream{path, std::ios::binary};
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

fs::path freshFolder(std::string_view name) {
  const fs::path folder = testsupport::processSandbox() / "atomic" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(AtomicFileTest, ReplacesTheWholeContentWithTheGivenMode) {
  const fs::path folder = freshFolder("replace");
  const fs::path file = folder / "history.json";
  std::ofstream{file} << "an older and much longer content";
  fs::permissions(file, fs::perms::all);

  writeFileAtomically(file, std::string_view{"new\0bytes", 9});
  EXPECT_EQ(contentOf(file), std::string("new\0bytes", 9));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  writeFileAtomically(file, "", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(contentOf(file), "");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 1)
      << "no temporary file left";
}

TEST(AtomicFileTest, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  const fs::path folder = freshFolder("failure");
  const fs::path occupied = folder / "occupied";
  fs::create_directory(occupied);
  std::ofstream{occupied / "inside"} << "x";
  EXPECT_THROW(writeFileAtomically(occupied, "content"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(occupied));
  EXPECT_THROW(writeFileAtomically(folder / "missing" / "file", "content"), fs::filesystem_error);
  EXPECT_EQ(std::distance(fs::directory_iterator{folder}, fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace tavrin::foundation
