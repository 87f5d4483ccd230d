#include "speech/foundation/ListedContent.h"

#include <functional>

#include "foundation/GitObjectId.h"
#include "foundation/Sha256.h"

namespace vocalframe::foundation::ListedContent {
namespace {

// Each digest is taken only when the check comes to it: most files need one read.
bool contentDiffers(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId,
                    std::uint64_t size, const std::function<std::string()>& sha256Of,
                    const std::function<std::string()>& blobIdOf) {
  if (sha256) return sha256Of() != *sha256;
  if (!objectId || blobIdOf() == *objectId) return false;
  return tavrin::foundation::gitBlobId(tavrin::foundation::gitLfsPointer(sha256Of(), size)) != *objectId;
}

}  // namespace

bool differs(const std::filesystem::path& file, const std::optional<std::string>& sha256,
             const std::optional<std::string>& objectId) {
  return contentDiffers(
      sha256, objectId, std::filesystem::file_size(file),
      [&] { return tavrin::foundation::sha256HexOfFile(file); },
      [&] { return tavrin::foundation::gitBlobIdOfFile(file); });
}

bool differsFromEmpty(const std::optional<std::string>& sha256, const std::optional<std::string>& objectId) {
  return contentDiffers(
      sha256, objectId, 0, [] { return tavrin::foundation::sha256Hex(std::string_view()); },
      [] { return tavrin::foundation::gitBlobId({}); });
}

}  // namespace vocalframe::foundation::ListedContent
