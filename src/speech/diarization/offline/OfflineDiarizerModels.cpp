#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include <chrono>

#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/NpzArchive.h"
#include "speech/foundation/Repo.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization::offline {
namespace {

namespace fs = std::filesystem;
namespace Names = foundation::ModelNames::OfflineDiarizer;
namespace PLDANames = foundation::ModelNames::PLDA;
using foundation::Repo;

constexpr const char* kVariant = "offline";

const foundation::AppLogger& logger() {
  static const foundation::AppLogger instance("OfflineDiarizerModels");
  return instance;
}

std::shared_ptr<foundation::MLModel> take(const foundation::DownloadUtils::LoadedModels& models,
                                          const char* file, const char* name) {
  const auto found = models.find(file);
  if (found == models.end() || !found->second) throw OfflineDiarizationException::modelNotLoaded(name);
  return found->second;
}

}  // namespace

fs::path OfflineDiarizerModels::defaultModelsDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory();
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  OfflineModelSources sources) {
  const fs::path folder = directory.value_or(defaultModelsDirectory());
  logger().info("Loading offline diarization models from " + folder.string());
  const auto start = std::chrono::steady_clock::now();
  // Compute units are a preference the CPU runtime has no use for.
  const auto main = sources.downloads.loadModelsWithAutoRecovery(
      Repo::diarizer, {Names::segmentationFile, Names::embeddingFile}, folder, sources.runtime, {}, kVariant);
  OfflineDiarizerModels models;
  models.segmentationModel = take(main, Names::segmentationFile, Names::segmentation);
  models.embeddingModel = take(main, Names::embeddingFile, Names::embedding);
  const auto fbank = sources.downloads.loadModelsWithAutoRecovery(Repo::diarizer, {Names::fbankFile}, folder,
                                                                  sources.runtime, {}, kVariant);
  models.fbankModel = take(fbank, Names::fbankFile, Names::fbank);
  models.plda = std::make_shared<const PLDATransform>(loadPlda(folder, sources.downloads));
  models.compilationDuration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logger().info("Offline diarization models ready (compile: " +
                foundation::fixedDecimals(models.compilationDuration, 3) +
                "s, computeUnits: segmentation/embedding=.all, fbank=.cpuOnly)");
  return models;
}

PLDATransform OfflineDiarizerModels::loadPlda(const fs::path& directory,
                                              foundation::DownloadUtils& downloads) {
  const fs::path folder = directory / foundation::folderName(Repo::plda);
  std::error_code error;
  if (!fs::exists(folder / PLDANames::transformFile, error) ||
      !fs::exists(folder / PLDANames::modelFile, error))
    downloads.downloadRepo(Repo::plda, directory);
  constexpr std::int64_t kEmbedding = PLDATransform::embeddingDimension, kRho = PLDATransform::rhoDimension;
  const auto transform = foundation::NpzArchive::read(folder / PLDANames::transformFile);
  const auto model = foundation::NpzArchive::read(folder / PLDANames::modelFile);
  return PLDATransform({transform.array("mean1", {kEmbedding}).values,
                        transform.array("mean2", {kRho}).values,
                        transform.array("lda", {kEmbedding, kRho}).values, model.array("mu", {kRho}).values,
                        model.array("tr", {kRho, kRho}).values, model.array("psi", {kRho}).values});
}

}  // namespace vocalframe::diarization::offline
