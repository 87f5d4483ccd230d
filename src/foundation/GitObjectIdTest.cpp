#include "foundation/GitObjectId.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Sha256.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

// The ids git itself gives these contents (`git hash-object`, in a repository of either object
// format), of bytes and of files alike, a file longer than one chunk of its reading included;
// and the pointer of a large file.
TEST(GitObjectIdTest, GivesGitsOwnBlobIdsOfBytesAndFiles) {
  struct Case {
    std::string content;
    GitObjectFormat format;
    std::string_view id;
  };
  const Case cases[] = {
      {"", GitObjectFormat::sha1, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
      {"hello world\n", GitObjectFormat::sha1, "3b18e512dba79e4c8300dd08aeb37f8e728b8dad"},
      {gitLfsPointer(sha256Hex("abc"), 3), GitObjectFormat::sha1, "80d7d501c2b256023dc42e46d958b9ac2ec283ee"},
      {"", GitObjectFormat::sha256, "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813"},
      {"hello world\n", GitObjectFormat::sha256,
       "0bd69098bd9b9cc5934a610ab65da429b525361147faa7b5b922919e9a23143d"},
      {gitLfsPointer(sha256Hex("abc"), 3), GitObjectFormat::sha256,
       "14839e0ac63e1870f558295e1817e68b13e73c8c00f1782108921fd9614e96e3"},
  };
  const auto file = testsupport::processSandbox() / "blob";
  for (const auto& c : cases) {
    EXPECT_EQ(gitBlobId(c.content, c.format), c.id) << c.content;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(gitBlobIdOfFile(file, c.format), c.id) << c.content;
    EXPECT_EQ(gitObjectFormatOf(c.id), c.format) << c.id;
  }
  const std::string large(200'000, 'x');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << large;
  EXPECT_EQ(gitBlobIdOfFile(file), gitBlobId(large));
  EXPECT_THROW(gitBlobIdOfFile(file.parent_path() / "missing"), std::filesystem::filesystem_error);
}

// Only hexadecimal digits of a git id's length have its form: an MD5, an empty id or a
// SHA-1 with a letter past "f" have none.
TEST(GitObjectIdTest, TellsTheObjectFormatAnIdIsWrittenIn) {
  EXPECT_EQ(gitObjectFormatOf(std::string(40, 'A')), GitObjectFormat::sha1);
  EXPECT_EQ(gitObjectFormatOf(std::string(64, 'a')), GitObjectFormat::sha256);
  for (const std::string& id : {std::string(), std::string(32, 'a'), std::string(41, 'a'),
                                std::string(63, 'a'), std::string(39, 'a') + "g", std::string(40, ' ')})
    EXPECT_EQ(gitObjectFormatOf(id), std::nullopt) << id;
}

// A pointer is known by its version line, its SHA-256 and its size, whatever other lines it
// holds; graphs, texts that only look like one, and texts of a pointer's length or more are not.
TEST(GitObjectIdTest, KnowsALargeFilesPointerFromItsContent) {
  const std::string pointer = gitLfsPointer(sha256Hex("abc"), 3);
  const std::string version = "version https://git-lfs.github.com/spec/v1\n";
  const std::string oid = "oid sha256:" + sha256Hex("abc") + "\n";
  struct Case {
    std::string content;
    bool pointer;
  };
  const Case cases[] = {
      {pointer, true},
      {version + "ext-0-foo sha256:" + std::string(64, 'b') + "\n" + oid + "size 3\n", true},
      {version + oid + "size 3", true},
      {"", false},
      {"\x08\x01\x12\x07pytorch", false},
      {version + oid, false},
      {version + "size 3\n", false},
      {version + "oid sha256:" + std::string(63, 'a') + "\nsize 3\n", false},
      {version + oid + "size three\n", false},
      {oid + version + "size 3\n", false},
      {pointer + std::string(kGitLfsPointerMaxBytes - pointer.size(), '\n'), false},
  };
  const auto file = testsupport::processSandbox() / "pointer";
  for (const auto& c : cases) {
    EXPECT_EQ(isGitLfsPointer(c.content), c.pointer) << c.content;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(isGitLfsPointerFile(file), c.pointer) << c.content;
  }
  EXPECT_FALSE(isGitLfsPointerFile(file.parent_path() / "missing"));
  EXPECT_FALSE(isGitLfsPointerFile(file.parent_path()));
}

}  // namespace
}  // namespace tavrin::foundation
