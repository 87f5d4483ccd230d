#include "speech/synthesis/PocketTtsResourceDownloader.h"

#include "foundation/ProcessEnvironment.h"
#include "speech/foundation/ModelNames.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/PocketTtsConstants.h"

namespace vocalframe::synthesis::PocketTtsResourceDownloader {
namespace {

namespace fs = std::filesystem;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("PocketTtsResourceDownloader");
  return instance;
}

}  // namespace

fs::path cacheDirectory() {
  const fs::path cache = tavrin::foundation::homeDirectory() / ".cache" / "vocalframe";
  fs::create_directories(cache);
  return cache;
}

Repository ensureModels(foundation::DownloadUtils& downloads, const fs::path& cache) {
  const fs::path models = cache / PocketTtsConstants::modelsDirectoryName;
  const fs::path repository = models / foundation::folderName(foundation::Repo::pocketTts);
  bool complete = true;
  for (const std::string& entry : foundation::ModelNames::PocketTTS::requiredModels())
    complete = complete && fs::exists(repository / entry);
  if (complete) {
    logger().info("PocketTTS models found in cache");
    return {repository, true};
  }
  logger().info("Downloading PocketTTS models from HuggingFace...");
  downloads.downloadRepo(foundation::Repo::pocketTts, models);
  return {repository, false};
}

fs::path ensureMimiEncoder(foundation::DownloadUtils& downloads, const fs::path& cache) {
  const fs::path repository = ensureModels(downloads, cache).folder;
  const std::string name = foundation::ModelNames::PocketTTS::mimiEncoder;
  const fs::path encoder = repository / name;
  if (fs::exists(encoder)) {
    logger().info("Mimi encoder found in cache");
    return encoder;
  }
  logger().info("Downloading Mimi encoder for voice cloning...");
  const fs::path staging = repository / ("." + name + ".staging");
  try {
    downloads.downloadFolder(foundation::Repo::pocketTts, name, staging);
  } catch (const foundation::HuggingFaceDownloadException& error) {
    if (error.code() != foundation::HuggingFaceDownloadError::modelNotFound) throw;
    throw PocketTTSException::downloadFailed("Failed to download Mimi encoder model");
  }
  fs::rename(staging / name, encoder);
  fs::remove_all(staging);
  logger().info("Mimi encoder download complete");
  return encoder;
}

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
