#include "speech/diarization/sortformer/SortformerModels.h"

#include <algorithm>
#include <chrono>

#include "speech/diarization/sortformer/SortformerError.h"
#include "speech/diarization/sortformer/SortformerGraph.h"
#include "speech/foundation/AppLogger.h"
#include "speech/foundation/DownloadUtils.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/foundation/TextFormatting.h"

namespace vocalframe::diarization {
namespace {

using foundation::MultiArray;
using foundation::MultiArrayDataType;

// The chunk frames per pre-encoder frame: three stride-2 convolutions.
constexpr int64_t kPreEncoderSubsampling = 8;

const foundation::AppLogger& logger() {
  static const foundation::AppLogger shared("SortformerModels");
  return shared;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

foundation::MultiArray allocate(foundation::ANEMemoryOptimizer& optimizer, std::vector<int64_t> shape,
                                MultiArrayDataType type) {
  return optimizer.createAlignedArray(shape, type);
}

// The frame array of a length the graph fixes; none where the length is free.
std::optional<MultiArray> allocateFixed(foundation::ANEMemoryOptimizer& optimizer,
                                        const std::optional<int>& frames, int values) {
  if (!frames) return std::nullopt;
  return allocate(optimizer, {1, *frames, values}, MultiArrayDataType::float32);
}

// Copies the source into the array's elements in row-major order and clears the rest.
void fill(MultiArray& array, std::span<const float> source) {
  if (array.dataType() != MultiArrayDataType::float32) return;
  const int64_t count = array.count();
  const int64_t row = foundation::rowLength(array.shape());
  const auto copied = std::min<int64_t>(count, static_cast<int64_t>(source.size()));
  float* data = array.data<float>();
  for (int64_t start = 0; start < count; start += row) {
    float* destination = data + array.offsetOfElement(start);
    const int64_t take = std::clamp<int64_t>(copied - start, 0, row);
    if (take > 0) std::copy_n(source.begin() + start, take, destination);
    std::fill(destination + take, destination + row, 0.0f);
  }
}

// The array a prediction reads `frames` valid frames of `values` from: the graph's
// fixed-length one refilled, or, where the time axis is free, exactly the valid frames.
MultiArray framesArray(std::optional<MultiArray>& fixed, std::span<const float> source, int frames,
                       int values) {
  if (fixed) {
    fill(*fixed, source);
    return *fixed;
  }
  MultiArray exact =
      foundation::zeroedDenseArray({1, std::max(frames, 0), values}, MultiArrayDataType::float32);
  fill(exact, source);
  return exact;
}

std::vector<float> floatsOf(const MultiArray& array) {
  std::vector<float> values(static_cast<std::size_t>(array.count()));
  for (int64_t i = 0; i < array.count(); ++i) {
    const int64_t at = array.offsetOfElement(i);
    values[static_cast<std::size_t>(i)] = array.dataType() == MultiArrayDataType::float32
                                              ? array.data<float>()[at]
                                              : foundation::halfToFloat(array.data<uint16_t>()[at]);
  }
  return values;
}

}  // namespace

SortformerModels::SortformerModels(const SortformerConfig& config, std::shared_ptr<foundation::MLModel> model,
                                   double duration, const std::string& file)
    // `model` is copied, not moved: the check reads it while the arguments are made.
    : SortformerModels(config, SortformerGraph::check(*model, file, config), model, duration) {}

SortformerModels::SortformerModels(const SortformerConfig& config, const SortformerGraph& graph,
                                   std::shared_ptr<foundation::MLModel> model, double duration)
    : mainModel(std::move(model)),
      compilationDuration(duration),
      memoryOptimizer(std::make_shared<foundation::ANEMemoryOptimizer>()),
      melFeatures(config.melFeatures),
      preEncoderDims(config.preEncoderDims),
      chunkArray(allocateFixed(*memoryOptimizer, graph.chunkMelFrames, config.melFeatures)),
      chunkLengthArray(allocate(*memoryOptimizer, {1}, MultiArrayDataType::int64)),
      fifoArray(allocateFixed(*memoryOptimizer, graph.fifoFrames, config.preEncoderDims)),
      fifoLengthArray(allocate(*memoryOptimizer, {1}, MultiArrayDataType::int64)),
      spkcacheArray(allocateFixed(*memoryOptimizer, graph.spkcacheFrames, config.preEncoderDims)),
      spkcacheLengthArray(allocate(*memoryOptimizer, {1}, MultiArrayDataType::int64)) {
  // A NaN speaker probability would read as "nobody speaks" and drop that speaker without a
  // word: every output the diarizer reads is checked as it comes, naming the model and it.
  // The chunk's pre-encoder frames: the exporter's own graph and the v2 file the app fetches
  // count ceil(chunk frames / 8), as the pre-encoder's three stride-2 convolutions give them,
  // from the count they are handed. The exports of a fixed chunk length are not all known: any
  // count from that up to the frames handed back is taken.
  mainModel->expectOutputs(
      {{SortformerGraph::kPredictions, foundation::OutputKind::probabilities},
       {SortformerGraph::kEmbeddingLengths,
        foundation::OutputMeaning::countOf({SortformerGraph::kEmbeddings, 1, SortformerGraph::kChunkLengths,
                                            kPreEncoderSubsampling, foundation::Rounding::up,
                                            std::nullopt})}},
      [](const std::string& fault) { throw SortformerException(SortformerError::inferenceFailed, fault); });
}

SortformerModels SortformerModels::load(const SortformerConfig& config, const std::filesystem::path& path,
                                        foundation::ModelRuntime& runtime) {
  logger().info("Loading Sortformer models from local paths (combined pipeline mode)");
  const auto start = std::chrono::steady_clock::now();
  logger().info("Loading main model...");
  auto model = std::make_shared<foundation::MLModel>(
      runtime.loadModel(path, {}), foundation::OutputContract{.model = path.stem().string()});
  logger().info("Loaded main Sortformer model");
  const double seconds = secondsSince(start);
  logger().info("Models loaded in " + foundation::fixedDecimals(seconds, 2) + "s");
  return {config, std::move(model), seconds, path.string()};
}

SortformerModels SortformerModels::downloadAndLoad(const SortformerConfig& config,
                                                   const asr::AsrModelSources& sources,
                                                   const std::optional<std::filesystem::path>& directory,
                                                   foundation::ComputeUnits computeUnits) {
  logger().info("Loading Sortformer models from HuggingFace...");
  const auto start = std::chrono::steady_clock::now();
  const auto file = foundation::ModelNames::Sortformer::bundle(config);
  if (!file)
    throw SortformerException(SortformerError::modelLoadFailed, "Unsupported Sortformer configuration");
  logger().info("Downloading Sortformer models from HuggingFace from bundle: " + *file + "...");
  // Every compute unit runs on the CPU here, so the setting changes no load option.
  (void)computeUnits;
  auto models = sources.downloads.loadModelsWithAutoRecovery(
      foundation::Repo::sortformer, {*file},
      directory.value_or(foundation::DownloadUtils::defaultModelsDirectory()), sources.runtime, {});
  if (!models.contains(*file)) {
    throw SortformerException(SortformerError::modelLoadFailed,
                              "Failed to load Sortformer models from HuggingFace");
  }
  const double seconds = secondsSince(start);
  logger().info("Sortformer models loaded from HuggingFace in " + foundation::fixedDecimals(seconds, 2) +
                "s");
  return {config, models.at(*file), seconds, *file};
}

SortformerModels::MainModelOutput SortformerModels::runMainModel(
    std::span<const float> chunk, int chunkLength, std::span<const float> spkcache, int spkcacheLength,
    std::span<const float> fifo, int fifoLength) {
  chunkLengthArray.data<int64_t>()[0] = chunkLength;
  fifoLengthArray.data<int64_t>()[0] = fifoLength;
  spkcacheLengthArray.data<int64_t>()[0] = spkcacheLength;
  const foundation::ZeroCopyFeatureProvider inputs(
      {{SortformerGraph::kChunk, framesArray(chunkArray, chunk, chunkLength, melFeatures)},
       {SortformerGraph::kChunkLengths, chunkLengthArray},
       {SortformerGraph::kSpkcache, framesArray(spkcacheArray, spkcache, spkcacheLength, preEncoderDims)},
       {SortformerGraph::kSpkcacheLengths, spkcacheLengthArray},
       {SortformerGraph::kFifo, framesArray(fifoArray, fifo, fifoLength, preEncoderDims)},
       {SortformerGraph::kFifoLengths, fifoLengthArray}});
  const auto outputs = mainModel->prediction(inputs);
  const auto predictions = outputs.featureValue(SortformerGraph::kPredictions);
  const auto lengths = outputs.featureValue(SortformerGraph::kEmbeddingLengths);
  if (!predictions || predictions->dataType() != MultiArrayDataType::float32 || !lengths ||
      lengths->dataType() != MultiArrayDataType::int64 || lengths->count() < 1) {
    throw SortformerException(SortformerError::inferenceFailed, "Missing model outputs");
  }
  const auto embeddings = outputs.featureValue(SortformerGraph::kEmbeddings);
  if (!embeddings || (embeddings->dataType() != MultiArrayDataType::float32 &&
                      embeddings->dataType() != MultiArrayDataType::float16)) {
    throw SortformerException(SortformerError::inferenceFailed,
                              std::string("Missing ") + SortformerGraph::kEmbeddings);
  }
  // The output contract has held the length within the frames handed back.
  const int64_t length = lengths->data<int64_t>()[lengths->offsetOfElement(0)];
  return {floatsOf(*predictions), floatsOf(*embeddings), static_cast<int>(length)};
}

}  // namespace vocalframe::diarization
