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
  const std::string file = foundation::ModelNames::PocketTTS::mimiEncoderFile;
  if (fs::exists(repository / file)) {
    logger().info("Mimi encoder found in cache");
    return repository;
  }
  logger().info("Downloading Mimi encoder for voice cloning...");
  try {
    downloads.downloadRepo(foundation::Repo::pocketTts, repository.parent_path(),
                           foundation::ModelNames::PocketTTS::voiceCloningVariant);
  } catch (const foundation::HuggingFaceDownloadException& error) {
    if (error.code() != foundation::HuggingFaceDownloadError::modelNotFound &&
        error.code() != foundation::HuggingFaceDownloadError::downloadFailed) {
      throw;
    }
    throw PocketTTSException::downloadFailed(
        "Voice cloning needs " + file + ", which the model hub did not serve (" + error.what() +
        "); its weights can be gated: place the file in " + (repository / file).parent_path().string());
  }
  logger().info("Mimi encoder download complete");
  return repository;
}

}  // namespace vocalframe::synthesis::PocketTtsResourceDownloader
