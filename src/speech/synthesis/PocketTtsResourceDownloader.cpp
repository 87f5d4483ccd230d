#include "speech/synthesis/PocketTtsResourceDownloader.h"

#include "foundation/ProcessEnvironment.h"
#include "speech/foundation/ModelNames.h"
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

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
