#include "foundation/Sha256.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/TestEnvironment.h"

namespace tavrin::foundation {
namespace {

struct Vector {
  std::string message;
  std::string_view digest;
};

// The SHA-256 examples published with FIPS 180-2 and the NIST test vectors.
const std::vector<Vector>& nistVectors() {
  static const std::vector<Vector> vectors{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  return vectors;
}

TEST(Sha256Test, MatchesTheNistVectors) {
  for (const auto& v : nistVectors()) EXPECT_EQ(sha256Hex(v.message), v.digest) << v.message.substr(0, 16);
}

TEST(Sha256Test, ChunkedFeedingGivesTheSameDigest) {
  for (const auto& v : nistVectors()) {
    for (std::size_t chunk : {1U, 7U, 64U, 4097U}) {
      if (chunk == 1 && v.message.size() > 10'000) continue;
      Sha256 digest;
      for (std::size_t i = 0; i < v.message.size(); i += chunk)
        digest.update(std::string_view{v.message}.substr(i, chunk));
      EXPECT_EQ(toHex(digest.finish()), v.digest) << chunk;
    }
  }
}

TEST(Sha256Test, DigestsFilesByStreaming) {
  const auto folder = testsupport::processSandbox() / "sha";
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < nistVectors().size(); ++i) {
    const auto path = folder / ("v" + std::to_string(i));
    std::ofstream{path, std::ios::binary} << nistVectors()[i].message;
    EXPECT_EQ(sha256HexOfFile(path), nistVectors()[i].digest);
  }
  EXPECT_THROW(sha256HexOfFile(folder / "missing"), std::filesystem::filesystem_error);
  EXPECT_THROW(sha256HexOfFile(folder), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tavrin::foundation
