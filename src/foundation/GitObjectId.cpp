#include "foundation/GitObjectId.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <memory>

#include "foundation/BoundedFileContent.h"
#include "foundation/FileChunks.h"
#include "foundation/Sha256.h"

namespace tavrin::foundation {
namespace {

// A blob's id being made: the header that counts its bytes, then the bytes.
class BlobIdDigest {
 public:
  BlobIdDigest(std::uint64_t size, GitObjectFormat format) {
    // Failure here means OpenSSL could not allocate or lacks the digest: not a state to run on.
    // Looked up at each use, which costs little beside reading a file.
    const EVP_MD* digest = format == GitObjectFormat::sha1 ? EVP_sha1() : EVP_sha256();
    const bool ok = context_ != nullptr && EVP_DigestInit_ex(context_.get(), digest, nullptr) == 1;
    assert(ok && "digest unavailable");
    (void)ok;
    const std::string header = "blob " + std::to_string(size) + '\0';
    update({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  }

  void update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
  }

  std::string hex() {
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    return toHex({digest, length});
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

}  // namespace

std::optional<GitObjectFormat> gitObjectFormatOf(std::string_view id) {
  if (isHexDigits(id, 40)) return GitObjectFormat::sha1;
  if (isHexDigits(id, 64)) return GitObjectFormat::sha256;
  return std::nullopt;
}

std::string gitBlobId(std::string_view bytes, GitObjectFormat format) {
  BlobIdDigest digest(bytes.size(), format);
  digest.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return digest.hex();
}

std::string gitBlobIdOfFile(const std::filesystem::path& path, GitObjectFormat format) {
  BlobIdDigest digest(std::filesystem::file_size(path), format);
  forEachChunkOfFile(path, [&digest](std::span<const std::uint8_t> chunk) { digest.update(chunk); });
  return digest.hex();
}

// The first line of every large-file pointer the hub keeps in place of a file's bytes: Git LFS
// names its pointer format's first version with this URL, which is never fetched. The hub lists
// a pointer's git object id, so these bytes must be Git LFS's own, one for one.
constexpr std::string_view kLfsPointerVersionLine = "version https://git-lfs.github.com/spec/v1\n";

std::string gitLfsPointer(std::string_view sha256Hex, std::uint64_t size) {
  return std::string(kLfsPointerVersionLine) + "oid sha256:" + std::string(sha256Hex) + "\nsize " +
         std::to_string(size) + "\n";
}

bool isGitLfsPointer(std::string_view bytes) {
  if (bytes.size() >= kGitLfsPointerMaxBytes || !bytes.starts_with(kLfsPointerVersionLine)) return false;
  bool oid = false;
  bool size = false;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("oid sha256:")) oid = oid || isHexDigits(line.substr(11), 64);
    if (line.starts_with("size ")) {
      const std::string_view digits = line.substr(5);
      size = size || (!digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                     [](unsigned char c) { return std::isdigit(c) != 0; }));
    }
  }
  return oid && size;
}

bool isGitLfsPointerFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const auto content = readBoundedFile(path, kGitLfsPointerMaxBytes - 1);
  return content.state == BoundedFileContent::State::read && isGitLfsPointer(content.text);
}

}  // namespace tavrin::foundation
