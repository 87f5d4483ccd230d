#include "speech/diarization/DiarizerModels.h"

#include <chrono>

#include "speech/diarization/DiarizerError.h"
#include "speech/diarization/SegmentationGraph.h"
#include "speech/diarization/SpeakerEmbeddingModel.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/GraphContract.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/Repo.h"

namespace vocalframe::diarization {
namespace {

namespace Names = foundation::ModelNames::Diarizer;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A graph that is not the one the diarizer reads fails here, naming its file,
// rather than deep in a run.
void checkContracts(const foundation::MLModel& segmentation, const std::filesystem::path& segmentationPath,
                    const foundation::MLModel& embedding, const std::filesystem::path& embeddingPath) {
  try {
    SegmentationGraph::of(segmentation, segmentationPath.string());
    SpeakerEmbeddingModel::checkContract(embedding, embeddingPath.string());
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw DiarizerException(DiarizerError::modelCompilationFailed, mismatch.what());
  }
}

}  // namespace

void DiarizerModels::expectOutputs() const {
  if (!segmentationModel || !embeddingModel) return;
  try {
    SegmentationGraph::expectOutputs(*segmentationModel, *embeddingModel,
                                     [](const std::string& fault) { throwProcessingFailed(fault); });
  } catch (const foundation::GraphContractMismatch& mismatch) {
    throw DiarizerException(DiarizerError::modelCompilationFailed, mismatch.what());
  }
}

std::filesystem::path DiarizerModels::defaultModelsDirectory() {
  return foundation::DownloadUtils::defaultModelsDirectory() /
         foundation::folderName(foundation::Repo::diarizer);
}

asr::ModelConfiguration DiarizerModels::defaultConfiguration(const asr::EnvironmentLookup& environment) {
  const bool ci = environment("CI").has_value();
  return {ci ? foundation::ComputeUnits::cpuAndNeuralEngine : foundation::ComputeUnits::all, true};
}

DiarizerModels DiarizerModels::download(const asr::AsrModelSources& sources,
                                        const std::optional<std::filesystem::path>& directory,
                                        const std::optional<asr::ModelConfiguration>& configuration) {
  const foundation::AppLogger logger("DiarizerModels");
  logger.info("Checking for diarizer models...");
  const auto start = std::chrono::steady_clock::now();
  const std::filesystem::path folder = directory.value_or(defaultModelsDirectory());
  // Every compute unit runs on the CPU here, so the configuration changes no load option.
  (void)configuration;
  // The two graphs are published in repositories of their own.
  auto segmentation = sources.downloads.loadModelsWithAutoRecovery(
      foundation::Repo::diarizer, {Names::segmentationFile}, folder.parent_path(), sources.runtime, {});
  auto embedding = sources.downloads.loadModelsWithAutoRecovery(
      foundation::Repo::speakerEmbedding, {Names::embeddingFile}, folder.parent_path(), sources.runtime, {});
  if (!segmentation[Names::segmentationFile] || !embedding[Names::embeddingFile]) {
    throwDiarizerError(DiarizerError::modelDownloadFailed);
  }
  const auto parent = folder.parent_path();
  checkContracts(*segmentation[Names::segmentationFile],
                 parent / foundation::folderName(foundation::Repo::diarizer) / Names::segmentationFile,
                 *embedding[Names::embeddingFile],
                 parent / foundation::folderName(foundation::Repo::speakerEmbedding) / Names::embeddingFile);
  return {segmentation[Names::segmentationFile], embedding[Names::embeddingFile], secondsSince(start)};
}

DiarizerModels DiarizerModels::downloadIfNeeded(const asr::AsrModelSources& sources,
                                                const std::optional<std::filesystem::path>& directory,
                                                const std::optional<asr::ModelConfiguration>& configuration) {
  return download(sources, directory.value_or(defaultModelsDirectory()), configuration);
}

DiarizerModels DiarizerModels::downloadAndLoad(const asr::AsrModelSources& sources,
                                               const std::optional<std::filesystem::path>& directory,
                                               const std::optional<asr::ModelConfiguration>& configuration) {
  return download(sources, directory, configuration);
}

DiarizerModels DiarizerModels::load(const std::filesystem::path& segmentationPath,
                                    const std::filesystem::path& embeddingPath,
                                    foundation::ModelRuntime& runtime,
                                    const std::optional<asr::ModelConfiguration>& configuration) {
  foundation::AppLogger("DiarizerModels").info("Loading predownloaded models");
  (void)configuration;
  const auto start = std::chrono::steady_clock::now();
  auto segmentation = std::make_shared<foundation::MLModel>(
      runtime.loadModel(segmentationPath, {}),
      foundation::OutputContract{.model = segmentationPath.stem().string()});
  auto embedding = std::make_shared<foundation::MLModel>(
      runtime.loadModel(embeddingPath, {}),
      foundation::OutputContract{.model = embeddingPath.stem().string()});
  checkContracts(*segmentation, segmentationPath, *embedding, embeddingPath);
  return {std::move(segmentation), std::move(embedding), secondsSince(start)};
}

}  // namespace vocalframe::diarization
