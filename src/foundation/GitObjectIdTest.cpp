#include "foundation/GitObjectId.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/Sha256.h"
#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

// The ids git itself gives these contents (`git hash-object`), of bytes and of files alike,
// a file longer than one chunk of its reading included; and the pointer of a large file.
TEST(GitObjectIdTest, GivesGitsOwnBlobIdsOfBytesAndFiles) {
  struct Case {
    std::string content;
    std::string_view id;
  };
  const Case cases[] = {
      {"", "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
      {"hello world\n", "3b18e512dba79e4c8300dd08aeb37f8e728b8dad"},
      {gitLfsPointer(sha256Hex("abc"), 3), "80d7d501c2b256023dc42e46d958b9ac2ec283ee"},
  };
  const auto file = testsupport::processSandbox() / "blob";
  for (const auto& c : cases) {
    EXPECT_EQ(gitBlobId(c.content), c.id) << c.content;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(gitBlobIdOfFile(file), c.id) << c.content;
  }
  const std::string large(200'000, 'x');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << large;
  EXPECT_EQ(gitBlobIdOfFile(file), gitBlobId(large));
  EXPECT_THROW(gitBlobIdOfFile(file.parent_path() / "missing"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tavrin::foundation
