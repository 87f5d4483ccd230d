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

TEST(AtomicFileTest, ASymbolicLinkIsWrittenThroughToItsTarget) {
  const fs::path folder = freshFolder("symlink");
  fs::create_directories(folder / "dotfiles");
  const fs::path target = folder / "dotfiles" / "settings.json";
  std::ofstream{target} << "old";
  fs::create_symlink("dotfiles/settings.json", folder / "middle.json");
  fs::create_symlink(folder / "middle.json", folder / "settings.json");

  writeFileAtomically(folder / "settings.json", "new");
  EXPECT_TRUE(fs::is_symlink(folder / "settings.json"));
  EXPECT_TRUE(fs::is_symlink(folder / "middle.json"));
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator{folder / "dotfiles"}, fs::directory_iterator{}), 1)
      << "no temporary file left beside the target";
}

TEST(AtomicFileTest, TheTemporaryFilesOfWritesAreRecognised) {
  struct Case {
    std::string_view name;
    bool temporary;
  };
  const Case cases[] = {
      {".settings.json.tmp-a1B2c3", true},   {".x.tmp-ZZZZZZ", true},   {"settings.json.tmp-a1B2c3", false},
      {".settings.json.tmp-abc", false},     {".settings.json", false}, {".tmp-a1B2c3", false},
      {".settings.json.tmp-a1B2c3d", false}, {"settings.json", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isAtomicWriteTemporary(fs::path{"/f"} / c.name), c.temporary) << c.name;
}

TEST(AtomicFileTest, OnlyStaleTemporaryFilesAreSwept) {
  const fs::path folder = freshFolder("sweep");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes{2};
  for (const char* name : {".suite.json.tmp-aaaaaa", ".suite.json.tmp-bbbbbb", "suite.json", ".other"}) {
    std::ofstream{folder / name} << "x";
    fs::last_write_time(folder / name, old);
  }
  std::ofstream{folder / ".suite.json.tmp-cccccc"} << "a write in progress";

  EXPECT_EQ(removeStaleTemporaryFiles(folder), 2U);
  EXPECT_FALSE(fs::exists(folder / ".suite.json.tmp-aaaaaa"));
  EXPECT_FALSE(fs::exists(folder / ".suite.json.tmp-bbbbbb"));
  EXPECT_TRUE(fs::exists(folder / ".suite.json.tmp-cccccc"));
  EXPECT_TRUE(fs::exists(folder / "suite.json"));
  EXPECT_TRUE(fs::exists(folder / ".other"));
  EXPECT_EQ(removeStaleTemporaryFiles(folder / "missing"), 0U);
}

}  // namespace
}  // namespace tavrin::foundation
