#pragma once
// SHA-256 digests: of bytes in one go, fed chunk by chunk (downloads), and of a
// file read in chunks without loading it whole. Digests are written as 64
// lower-case hexadecimal digits. Any thread; one Sha256 object per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tavrin::foundation {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Ends this digest; the object must not be updated afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal digits of `bytes`, two per byte.
std::string toHex(std::span<const std::uint8_t> bytes);
void appendHex(std::string& out, std::span<const std::uint8_t> bytes);
// Whether `text` is `count` hexadecimal digits, in either case.
bool isHexDigits(std::string_view text, std::size_t count);

// The digest of `bytes` in one go, without allocating (a reused context per thread).
Sha256Digest sha256(std::string_view bytes);

std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// Streams the file through the digest. Throws std::filesystem::filesystem_error
// (with the path and the system's reason) when the file cannot be opened or read.
std::string sha256HexOfFile(const std::filesystem::path& path);

}  // namespace tavrin::foundation
