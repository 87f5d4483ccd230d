#pragma once
// The chunked diarizer's two models as published: speaker segmentation (see
// SegmentationGraph) and speaker embedding (see SpeakerEmbeddingModel).
// Obtained from their two repositories (downloaded when missing, a damaged
// cache repaired once) or from two files; either way their inputs and outputs
// are checked when they load. Loading blocks the calling thread; the record is
// a plain value usable from any thread.

#include <filesystem>
#include <memory>
#include <optional>

#include "speech/asr/AsrModels.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

struct ModelPaths {
  std::filesystem::path segmentationPath;
  std::filesystem::path embeddingPath;
};

struct DiarizerModels {
  std::shared_ptr<foundation::MLModel> segmentationModel;
  std::shared_ptr<foundation::MLModel> embeddingModel;
  double compilationDuration = 0;  // seconds of the loading call

  // <models directory>/pyannote-segmentation-3.0.
  static std::filesystem::path defaultModelsDirectory();
  // Tells each model what its outputs mean, whether the pair was loaded here or handed in: a
  // NaN or an infinity among the class scores then fails the chunk (`processingFailed`)
  // naming the model and the output, where the greedy class choice would turn it into
  // speakers; embeddings keep their own rule (a speaker whose embedding is not finite is
  // matched to no one). Throws `modelCompilationFailed` for a segmentation graph of another
  // contract.
  void expectOutputs() const;
  // All compute units with low-precision accumulation; CPU and Neural Engine when
  // "CI" is set. Every unit maps to the CPU runtime on this platform.
  static asr::ModelConfiguration defaultConfiguration(
      const asr::EnvironmentLookup& environment = asr::processEnvironment());

  // Loads from the repository folder named by `directory` (its parent holds the
  // repositories' own folders). Throws `DiarizerException` modelDownloadFailed when
  // a model is missing after loading, modelCompilationFailed naming the file and
  // the mismatch for a graph of another contract, and the loader's errors.
  static DiarizerModels download(const asr::AsrModelSources& sources,
                                 const std::optional<std::filesystem::path>& directory = std::nullopt,
                                 const std::optional<asr::ModelConfiguration>& configuration = std::nullopt);
  static DiarizerModels downloadIfNeeded(
      const asr::AsrModelSources& sources,
      const std::optional<std::filesystem::path>& directory = std::nullopt,
      const std::optional<asr::ModelConfiguration>& configuration = std::nullopt);
  static DiarizerModels downloadAndLoad(
      const asr::AsrModelSources& sources,
      const std::optional<std::filesystem::path>& directory = std::nullopt,
      const std::optional<asr::ModelConfiguration>& configuration = std::nullopt);
  // Loads the two files as they are; nothing is downloaded. Throws as download does.
  static DiarizerModels load(const std::filesystem::path& segmentationPath,
                             const std::filesystem::path& embeddingPath, foundation::ModelRuntime& runtime,
                             const std::optional<asr::ModelConfiguration>& configuration = std::nullopt);
};

}  // namespace vocalframe::diarization
