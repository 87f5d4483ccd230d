#include "speech/diarization/sortformer/SortformerGraph.h"

#include <vector>

#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/foundation/GraphContract.h"

namespace vocalframe::diarization {
namespace {

using foundation::GraphContractMismatch;
using foundation::requireDimension;
using foundation::requireTensor;
using foundation::TensorDescription;
using foundation::TensorElementType;

// A [batch, frames, values] input of one batch row and `values` per frame. Its
// fixed frame count when the graph fixes one that holds the configuration's
// `needed` frames, added to `fixedArrays`; none when the axis is free.
std::optional<int64_t> framesOf(const TensorDescription& tensor, const std::string& file, int values,
                                const std::string& what, int needed, const std::string& neededWhat,
                                std::vector<foundation::DeclaredArray>& fixedArrays) {
  requireTensor(tensor, file, TensorElementType::float32, 3);
  requireDimension(tensor, file, 0, 1, "batch rows");
  requireDimension(tensor, file, 2, values, what);
  const int64_t fixed = tensor.shape[1];
  if (fixed < 0) return std::nullopt;
  if (fixed < needed) {
    throw GraphContractMismatch(file + ": \"" + tensor.name + "\" is fixed at " + std::to_string(fixed) +
                                " frames, fewer than the " + std::to_string(needed) + " " + neededWhat +
                                " of this configuration");
  }
  fixedArrays.push_back({tensor.name, TensorElementType::float32, {1, fixed, values}});
  return fixed;
}

// A length that passed the cap on declared arrays fits an int.
std::optional<int> narrowed(const std::optional<int64_t>& frames) {
  if (!frames) return std::nullopt;
  return static_cast<int>(*frames);
}

void checkLengths(const TensorDescription& tensor, const std::string& file) {
  requireTensor(tensor, file, TensorElementType::int64, 1);
  requireDimension(tensor, file, 0, 1, "batch rows");
}

}  // namespace

SortformerGraph SortformerGraph::check(const foundation::MLModel& model, const std::string& file,
                                       const SortformerConfig& config) {
  const auto input = [&](const char* name) -> const TensorDescription& {
    return foundation::declaredTensor(model.inputDescriptions(), file, "input", name);
  };
  const auto output = [&](const char* name) -> const TensorDescription& {
    return foundation::declaredTensor(model.outputDescriptions(), file, "output", name);
  };
  try {
    std::vector<foundation::DeclaredArray> fixedArrays;
    const auto chunk =
        framesOf(input(kChunk), file, config.melFeatures, "mel bands per frame", config.chunkMelFrames(),
                 "mel frames of a chunk with its contexts", fixedArrays);
    const auto spkcache = framesOf(input(kSpkcache), file, config.preEncoderDims, "values per frame",
                                   config.spkcacheLen, "speaker cache frames", fixedArrays);
    const auto fifo = framesOf(input(kFifo), file, config.preEncoderDims, "values per frame", config.fifoLen,
                               "FIFO frames", fixedArrays);
    foundation::requireBoundedArrays(fixedArrays, file);
    for (const char* lengths : {kChunkLengths, kSpkcacheLengths, kFifoLengths})
      checkLengths(input(lengths), file);
    SortformerGraph graph;
    graph.chunkMelFrames = narrowed(chunk);
    graph.spkcacheFrames = narrowed(spkcache);
    graph.fifoFrames = narrowed(fifo);

    const auto& predictions = output(kPredictions);
    requireTensor(predictions, file, TensorElementType::float32, 3);
    requireDimension(predictions, file, 2, config.numSpeakers, "speakers");
    const auto& embeddings = output(kEmbeddings);
    // Half-precision exports hand their embeddings back in half precision.
    requireTensor(embeddings, file,
                  embeddings.elementType == TensorElementType::float16 ? TensorElementType::float16
                                                                       : TensorElementType::float32,
                  3);
    requireDimension(embeddings, file, 2, config.preEncoderDims, "values per frame");
    checkLengths(output(kEmbeddingLengths), file);
    return graph;
  } catch (const GraphContractMismatch& mismatch) {
    throw SortformerException(SortformerError::modelLoadFailed, mismatch.what());
  }
}

}  // namespace vocalframe::diarization
