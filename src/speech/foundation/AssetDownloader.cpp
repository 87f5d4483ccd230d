#include "speech/foundation/AssetDownloader.h"

#include "foundation/AtomicFile.h"
#include "foundation/RandomSource.h"
#include "foundation/Uuid.h"

namespace vocalframe::foundation::AssetDownloader {
namespace {

namespace fs = std::filesystem;
const HubTimeouts kTimeout{std::chrono::seconds(60), std::nullopt};

bool success(int status) { return status >= 200 && status <= 299; }

}  // namespace

AssetDownloaderException::AssetDownloaderException(const std::string& description, int statusCode)
    : PackageError(Error::invalidResponse, "Unexpected response (status " + std::to_string(statusCode) +
                                               ") while downloading " + description),
      statusCode_(statusCode) {}

void writeData(const std::string& body, const fs::path& destination) {
  tavrin::foundation::writeFileAtomically(destination, body);
}

void moveFile(const fs::path& temporary, const fs::path& destination) {
  if (fs::exists(destination)) fs::remove(destination);
  fs::rename(temporary, destination);
}

fs::path ensure(const Descriptor& descriptor, ModelHubTransport& transport, const AppLogger& logger) {
  const fs::path& destination = descriptor.destinationURL;
  if (descriptor.skipIfExists && fs::exists(destination)) return destination;
  fs::create_directories(destination.parent_path());
  logger.info("Downloading " + descriptor.description + "\u2026");
  if (const auto* transfer = descriptor.transferMode.dataTransfer()) {
    HubResponse response = transport.fetch(descriptor.remoteURL, {}, kTimeout, {});
    if (!success(response.statusCode))
      throw AssetDownloaderException(descriptor.description, response.statusCode);
    (*transfer)(response.body, destination);
  } else {
    // The body lands beside its destination, so handing it over is a rename.
    const auto id = tavrin::foundation::Uuid::random(tavrin::foundation::SystemRandomSource::shared());
    const fs::path temporary = destination.parent_path() / (".asset-" + id.uuidString() + ".part");
    try {
      const int status =
          transport.download(descriptor.remoteURL, {}, kTimeout, temporary, std::nullopt, {}).statusCode;
      if (!success(status)) throw AssetDownloaderException(descriptor.description, status);
      (*descriptor.transferMode.fileTransfer())(temporary, destination);
    } catch (...) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw;
    }
  }
  logger.info("Cached " + descriptor.description + " at " + destination.string());
  return destination;
}

std::string fetchData(const std::string& url, const std::string& description, ModelHubTransport& transport,
                      const AppLogger& logger) {
  logger.debug("Fetching " + description + " from " + url);
  HubResponse response = transport.fetch(url, {}, kTimeout, {});
  if (!success(response.statusCode)) throw AssetDownloaderException(description, response.statusCode);
  return std::move(response.body);
}

}  // namespace vocalframe::foundation::AssetDownloader
