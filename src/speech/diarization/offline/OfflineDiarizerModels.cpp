#include "speech/diarization/offline/OfflineDiarizerModels.h"

#include <chrono>
#include <optional>

#include "speech/diarization/SegmentationGraph.h"
#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/diarization/offline/OfflineDiarizationError.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/GraphContract.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/NpzArchive.h"
#include "speech/foundation/NumPyFileError.h"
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

// A graph that is not the one the diarizer reads fails here, naming its file,
// rather than deep in a run.
void checkContracts(const OfflineDiarizerModels& models, const fs::path& folder) {
  try {
    SegmentationGraph::of(
        *models.segmentationModel,
        (folder / foundation::folderName(Repo::diarizer) / Names::segmentationFile).string());
    SpeakerEmbeddingModel::checkContract(
        *models.embeddingModel,
        (folder / foundation::folderName(Repo::speakerEmbedding) / Names::embeddingFile).string());
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw OfflineDiarizationException::modelNotLoaded(mismatch.what());
  }
}

// The transform of the two archives in `folder`, each array of the published shape.
PLDATransform readPldaArrays(const fs::path& folder) {
  constexpr std::int64_t kEmbedding = PLDATransform::embeddingDimension, kRho = PLDATransform::rhoDimension;
  const auto transform =
      foundation::NpzArchive::read(folder / PLDANames::transformFile, PLDANames::maxArchiveBytes);
  const auto model = foundation::NpzArchive::read(folder / PLDANames::modelFile, PLDANames::maxArchiveBytes);
  return PLDATransform({transform.array("mean1", {kEmbedding}).values,
                        transform.array("mean2", {kRho}).values,
                        transform.array("lda", {kEmbedding, kRho}).values, model.array("mu", {kRho}).values,
                        model.array("tr", {kRho, kRho}).values, model.array("psi", {kRho}).values});
}

}  // namespace

void OfflineDiarizerModels::expectOutputs() const {
  if (!segmentationModel || !embeddingModel) return;
  try {
    SegmentationGraph::expectOutputs(*segmentationModel, *embeddingModel, [](const std::string& fault) {
      throw OfflineDiarizationException::processingFailed(fault);
    });
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw OfflineDiarizationException::modelNotLoaded(mismatch.what());
  }
}

fs::path OfflineDiarizerModels::defaultModelsDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory();
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  OfflineModelSources sources) {
  const fs::path folder = directory.value_or(defaultModelsDirectory());
  logger().info("Loading offline diarization models from " + folder.string());
  const auto start = std::chrono::steady_clock::now();
  // Compute units are a preference the CPU runtime has no use for.
  const auto main = sources.downloads.loadModelsWithAutoRecovery(Repo::diarizer, {Names::segmentationFile},
                                                                 folder, sources.runtime, {}, kVariant);
  OfflineDiarizerModels models;
  models.segmentationModel = take(main, Names::segmentationFile, Names::segmentation);
  // The embedding graph is published in a repository of its own.
  const auto embedding = sources.downloads.loadModelsWithAutoRecovery(
      Repo::speakerEmbedding, {Names::embeddingFile}, folder, sources.runtime, {});
  models.embeddingModel = take(embedding, Names::embeddingFile, Names::embedding);
  checkContracts(models, folder);
  models.plda = std::make_shared<const PLDATransform>(loadPlda(folder, sources.downloads));
  models.compilationDuration =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logger().info("Offline diarization models ready (compile: " +
                foundation::fixedDecimals(models.compilationDuration, 3) +
                "s, computeUnits: segmentation/embedding=.all)");
  return models;
}

PLDATransform OfflineDiarizerModels::loadPlda(const fs::path& directory,
                                              foundation::DownloadUtils& downloads) {
  const fs::path folder = directory / foundation::folderName(Repo::plda);
  std::optional<PLDATransform> plda;
  const auto read = [&] {
    std::error_code error;
    if (!fs::exists(folder / PLDANames::transformFile, error) ||
        !fs::exists(folder / PLDANames::modelFile, error))
      downloads.downloadRepo(Repo::plda, directory);
    plda.emplace(readPldaArrays(folder));
  };
  // An archive that does not read is fetched again once, as a damaged model file is.
  downloads.readWithOneRepair(read, [&](const std::exception& error) {
    using Failure = foundation::DownloadUtils::ReadFailure;
    if (dynamic_cast<const foundation::NumPyFileException*>(&error))
      return Failure{Failure::Kind::damagedFiles,
                     {folder / PLDANames::transformFile, folder / PLDANames::modelFile}};
    if (dynamic_cast<const foundation::HuggingFaceDownloadException*>(&error))
      return Failure{Failure::Kind::downloadFailed, {}};
    return Failure{};
  });
  return std::move(*plda);
}

}  // namespace vocalframe::diarization::offline
