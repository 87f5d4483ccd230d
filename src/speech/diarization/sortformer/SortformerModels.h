#pragma once
// The end-to-end diarizer's one model with its six input arrays: those of a
// length the graph fixes allocated once and refilled for every prediction, those
// of a free length made for each prediction with exactly the valid frames. The
// graph's contract is checked when the record is made (SortformerGraph.h). Loading blocks the calling thread.
// Copies of a record share the arrays: run one prediction at a time per record and its copies (the diarizer
// does so under its lock).

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/asr/AsrModels.h"
#include "speech/diarization/SortformerConfig.h"
#include "speech/diarization/sortformer/SortformerGraph.h"
#include "speech/foundation/ANEMemoryOptimizer.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::diarization {

struct SortformerModels {
  struct MainModelOutput {
    std::vector<float> predictions;      // probabilities: valid cache, FIFO, then chunk frames
    std::vector<float> chunkEmbeddings;  // the chunk's pre-encoder frames, widened to float
    int chunkLength = 0;                 // valid model frames of the chunk
  };

  // Checks the graph, which `file` names in errors, and allocates the arrays of
  // fixed length for `config` (SortformerGraph gives their lengths). Throws
  // `SortformerException` modelLoadFailed for a graph that cannot serve `config`;
  // an allocation error is thrown as it is.
  SortformerModels(const SortformerConfig& config, std::shared_ptr<foundation::MLModel> mainModel,
                   double compilationDuration, const std::string& file);

  // Loads the model file at `path` and checks its contract.
  static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& path,
                               foundation::ModelRuntime& runtime);
  // Loads the variant file that matches `config` from the repository (downloaded
  // when missing, a damaged cache repaired once). Throws `SortformerException`
  // modelLoadFailed for a configuration no variant runs.
  static SortformerModels downloadAndLoad(
      const SortformerConfig& config, const asr::AsrModelSources& sources,
      const std::optional<std::filesystem::path>& directory = std::nullopt,
      foundation::ComputeUnits computeUnits = foundation::ComputeUnits::all);

  // One prediction. Throws `SortformerException` inferenceFailed for missing
  // outputs, and the runtime's errors.
  MainModelOutput runMainModel(std::span<const float> chunk, int chunkLength, std::span<const float> spkcache,
                               int spkcacheLength, std::span<const float> fifo, int fifoLength);

  std::shared_ptr<foundation::MLModel> mainModel;
  double compilationDuration = 0;
  std::shared_ptr<foundation::ANEMemoryOptimizer> memoryOptimizer;
  int melFeatures = 0;
  int preEncoderDims = 0;
  // The frame arrays exist only where the graph fixes their length.
  std::optional<foundation::MultiArray> chunkArray;
  foundation::MultiArray chunkLengthArray;
  std::optional<foundation::MultiArray> fifoArray;
  foundation::MultiArray fifoLengthArray;
  std::optional<foundation::MultiArray> spkcacheArray;
  foundation::MultiArray spkcacheLengthArray;

 private:
  SortformerModels(const SortformerConfig& config, const SortformerGraph& graph,
                   std::shared_ptr<foundation::MLModel> mainModel, double compilationDuration);
};

}  // namespace vocalframe::diarization
