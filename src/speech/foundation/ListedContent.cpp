#include "speech/foundation/ListedContent.h"

#include <functional>

#include "foundation/GitObjectId.h"
#include "foundation/Sha256.h"

namespace vocalframe::foundation::ListedContent {
namespace {

using tavrin::foundation::GitObjectFormat;

// Each digest is taken only when the check comes to it: most files need one read.
bool contentDiffers(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId,
                    std::uint64_t size, const std::function<std::string()>& sha256Of,
                    const std::function<std::string(GitObjectFormat)>& blobIdOf) {
  if (sha256) return sha256Of() != *sha256;
  const auto format = objectId ? tavrin::foundation::gitObjectFormatOf(*objectId) : std::nullopt;
  if (!format || blobIdOf(*format) == *objectId) return false;
  const std::string contentSha256 = sha256Of();
  // A hub that sends no "lfs" record may list a large file's SHA-256 as its object id.
  if (*format == GitObjectFormat::sha256 && contentSha256 == *objectId) return false;
  return tavrin::foundation::gitBlobId(tavrin::foundation::gitLfsPointer(contentSha256, size), *format) !=
         *objectId;
}

}  // namespace

bool names(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId) {
  return sha256 || (objectId && tavrin::foundation::gitObjectFormatOf(*objectId));
}

bool differs(const std::filesystem::path& file, const std::optional<std::string>& sha256,
             const std::optional<std::string>& objectId) {
  return contentDiffers(
      sha256, objectId, std::filesystem::file_size(file),
      [&] { return tavrin::foundation::sha256HexOfFile(file); },
      [&](GitObjectFormat format) { return tavrin::foundation::gitBlobIdOfFile(file, format); });
}

bool differsFromEmpty(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId) {
  return contentDiffers(
      sha256, objectId, 0, [] { return tavrin::foundation::sha256Hex(std::string_view()); },
      [](GitObjectFormat format) { return tavrin::foundation::gitBlobId({}, format); });
}

}  // namespace vocalframe::foundation::ListedContent
