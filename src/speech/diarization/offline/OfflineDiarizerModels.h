#pragma once
// The loaded offline model set (the published segmentation and speaker
// embedding graphs, the PLDA model with the PLDA `psi` variances) and the load
// that finds it in the model cache, downloads it when missing, repairs a
// damaged cache once and checks the graphs' inputs and outputs. Blocking: run
// off the main thread. A value; the models are shared.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/MLModel.h"
#include "speech/foundation/ModelRuntime.h"

namespace vocalframe::diarization::offline {

// Where models come from: the runtime that opens them and the downloader that fetches them.
struct OfflineModelSources {
  foundation::ModelRuntime& runtime;
  foundation::DownloadUtils& downloads;
};

struct OfflineDiarizerModels {
  std::shared_ptr<foundation::MLModel> segmentationModel;
  std::shared_ptr<foundation::MLModel> embeddingModel;
  std::shared_ptr<foundation::MLModel> pldaRhoModel;
  std::vector<double> pldaPsi;
  double compilationDuration = 0;  // seconds the load took

  static std::filesystem::path defaultModelsDirectory();

  // Throws the downloader's and runtime's errors, and `OfflineDiarizationException`
  // (`modelNotLoaded`, also naming the file and the mismatch for a graph of another
  // contract; `processingFailed` for the PLDA parameters).
  static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory,
                                    OfflineModelSources sources);

  // The `psi` vector of "plda-parameters.json": in the models directory, else in
  // the repository folder, else in "speaker-diarization-offline".
  static std::vector<double> loadPldaPsi(const std::filesystem::path& directory);
};

}  // namespace vocalframe::diarization::offline
