#pragma once
// The loaded offline model set (the published segmentation and speaker
// embedding graphs, and the PLDA transform built from the published PLDA
// arrays) and the load that finds it in the model cache, downloads it when
// missing, repairs a damaged cache once and checks the graphs' inputs and
// outputs. Blocking: run off the main thread. A value; the models are shared.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "speech/diarization/offline/PLDATransform.h"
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
  std::shared_ptr<const PLDATransform> plda;
  double compilationDuration = 0;  // seconds the load took

  static std::filesystem::path defaultModelsDirectory();

  // Tells each model what its outputs mean, whether the set was loaded here or handed in: a
  // NaN or an infinity among the class scores then fails the run (`processingFailed`) naming
  // the model and the output, where the greedy class choice would turn it into speakers;
  // embeddings keep their own rule (the run sets aside those that are not finite, and fails
  // when none is left). Throws `modelNotLoaded` for a segmentation graph of another contract.
  void expectOutputs() const;

  // Throws the downloader's and runtime's errors, `OfflineDiarizationException`
  // (`modelNotLoaded`, also naming the file and the mismatch for a graph of
  // another contract) and loadPlda's errors.
  static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory,
                                    OfflineModelSources sources);

  // The transform of "xvec_transform.npz" (mean1, mean2, lda) and "plda.npz"
  // (mu, tr, psi) in the PLDA folder under `directory`, downloaded (from the
  // repository's "plda/" folder) first when either is missing. An archive that
  // does not read, or lacks an array of the published shape, is fetched again once
  // (the downloader's `readWithOneRepair`). Throws the downloader's errors,
  // `NumPyFileException` when the archives still do not read (or cannot be fetched
  // again), and `OfflineDiarizationException` (invalidConfiguration) for unusable values.
  static PLDATransform loadPlda(const std::filesystem::path& directory, foundation::DownloadUtils& downloads);
};

}  // namespace vocalframe::diarization::offline
