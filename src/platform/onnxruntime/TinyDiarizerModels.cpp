#include "platform/onnxruntime/TinyDiarizerModels.h"

#include <cstdint>
#include <vector>

#include "platform/onnxruntime/OnnxGraph.h"
#include "speech/testing/ToneRecordings.h"

namespace vocalframe::platform::testing {

using namespace onnxgraph;

void writeTinySegmentation(const std::filesystem::path& file, SegmentationNames names) {
  Graph g;
  g.input(names.input, kFloat, {-1, 1, -1});
  g.output(names.output, kFloat, {-1, -1, 7});
  const auto framePower = [&](const std::string& input, const std::string& output) {
    g.node("Mul", {input, input}, {output + "Squared"});
    auto* pool = g.node("AveragePool", {output + "Squared"}, {output});
    Graph::intsAttribute(pool, "kernel_shape", {991});
    Graph::intsAttribute(pool, "strides", {270});
  };
  framePower(names.input, "energy");
  g.floats("difference", {1, 1, 2}, {-1, 1});
  // One zero after the end keeps the differences as long as the audio, so both pools give F frames.
  Graph::intsAttribute(g.node("Conv", {names.input, "difference"}, {"steps"}), "pads", {0, 1});
  framePower("steps", "stepEnergy");
  Graph::intAttribute(g.node("Concat", {"energy", "stepEnergy"}, {"features"}), "axis", 1);
  g.floats("classWeights", {7, 2, 1}, {0, 0, 100, -100, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0});
  g.floats("classBias", {7}, {3, 0, 0, -10, -10, -10, -10});
  g.node("Conv", {"features", "classWeights", "classBias"}, {"scores"});
  Graph::intsAttribute(g.node("Transpose", {"scores"}, {"framesFirst"}), "perm", {0, 2, 1});
  Graph::intAttribute(g.node("LogSoftmax", {"framesFirst"}, {names.output}), "axis", 2);
  g.write(file);
}

void writeTinySpeakerEmbedding(const std::filesystem::path& file, const char* input, int bands) {
  Graph g;
  g.input(input, kFloat, {-1, -1, bands});
  g.output("embs", kFloat, {-1, 256});
  auto* mean = g.node("ReduceMean", {input}, {"bandMeans"});
  Graph::intsAttribute(mean, "axes", {1});
  Graph::intAttribute(mean, "keepdims", 0);
  Graph::intAttribute(g.node("Softmax", {"bandMeans"}, {"peaks"}), "axis", 1);
  std::vector<float> spread(static_cast<std::size_t>(bands) * 256, 0.0f);
  for (int b = 0; b < bands; ++b) spread[static_cast<std::size_t>(b) * 256 + static_cast<std::size_t>(b)] = 1;
  g.floats("spread", {bands, 256}, spread);
  g.node("MatMul", {"peaks", "spread"}, {"embs"});
  g.write(file);
}

namespace {

// NeMo's own export: the valid cache, FIFO and chunk frames packed, then zeros.
void packedPredictions(Graph& g) {
  g.node("Slice", {"spkcache", "zero", "spkcache_lengths", "frameAxis"}, {"validCache"});
  g.node("Slice", {"fifo", "zero", "fifo_lengths", "frameAxis"}, {"validFifo"});
  g.node("Slice", {"embeddings", "zero", "chunk_pre_encode_lengths", "frameAxis"}, {"validChunk"});
  Graph::intAttribute(g.node("Concat", {"validCache", "validFifo", "validChunk"}, {"packed"}), "axis", 1);
  g.node("MatMul", {"packed", "toneBands"}, {"toneLevels"});
  g.node("Add", {"toneLevels", "five"}, {"shifted"});
  g.node("Mul", {"shifted", "two"}, {"scaled"});
  g.node("Sigmoid", {"scaled"}, {"packedPreds"});
  // Zeros after the packed frames, up to S + F + ceil(T / 8) frames.
  g.node("Sub", {"allFrames", "validFrames"}, {"missingFrames"});
  g.int64s("before", {0, 0, 0, 0});
  Graph::intAttribute(g.node("Concat", {"before", "missingFrames", "zero"}, {"trailing"}), "axis", 0);
  g.node("Pad", {"packedPreds", "trailing"}, {"spkcache_fifo_chunk_preds"});
}

// The published export: the three arrays concatenated whole, positions past the
// summed lengths masked.
void concatenatedPredictions(Graph& g) {
  Graph::intAttribute(g.node("Concat", {"spkcache", "fifo", "embeddings"}, {"joined"}), "axis", 1);
  g.node("MatMul", {"joined", "toneBands"}, {"toneLevels"});
  g.node("Add", {"toneLevels", "five"}, {"shifted"});
  g.node("Mul", {"shifted", "two"}, {"scaled"});
  g.node("Sigmoid", {"scaled"}, {"joinedPreds"});
  g.int64s("scalarAxis", {0});
  g.node("Squeeze", {"allFrames", "scalarAxis"}, {"frameCount"});
  g.node("Squeeze", {"zero", "scalarAxis"}, {"firstPosition"});
  g.node("Squeeze", {"one", "scalarAxis"}, {"positionStep"});
  g.node("Range", {"firstPosition", "frameCount", "positionStep"}, {"positions"});
  g.node("Less", {"positions", "validFrames"}, {"unmasked"});
  Graph::intAttribute(g.node("Cast", {"unmasked"}, {"maskValues"}), "to", kFloat);
  g.int64s("maskShape", {1, -1, 1});
  g.node("Reshape", {"maskValues", "maskShape"}, {"mask"});
  g.node("Mul", {"joinedPreds", "mask"}, {"spkcache_fifo_chunk_preds"});
}

}  // namespace

void writeTinySortformer(const std::filesystem::path& file, const TinySortformerOptions& options) {
  constexpr int64_t kDims = 512;
  Graph g;
  g.input(options.chunkName, kFloat, {-1, options.chunkFrames, options.melBands});
  g.input("chunk_lengths", kInt64, {-1});
  g.input("spkcache", kFloat, {-1, options.spkcacheFrames, kDims});
  g.input("spkcache_lengths", kInt64, {-1});
  g.input("fifo", kFloat, {-1, options.fifoFrames, kDims});
  g.input("fifo_lengths", kInt64, {-1});
  g.output("spkcache_fifo_chunk_preds", kFloat, {-1, -1, 4});
  g.output("chunk_pre_encode_embs", options.halfEmbeddings ? kFloat16 : kFloat, {-1, -1, kDims});
  g.output("chunk_pre_encode_lengths", kInt64, {-1});

  // The mean of each eight mel frames (of those there are), widened to 512 values.
  Graph::intsAttribute(g.node("Transpose", {options.chunkName}, {"bandMajor"}), "perm", {0, 2, 1});
  auto* pool = g.node("AveragePool", {"bandMajor"}, {"pooled"});
  Graph::intsAttribute(pool, "kernel_shape", {8});
  Graph::intsAttribute(pool, "strides", {8});
  Graph::intAttribute(pool, "ceil_mode", 1);
  Graph::intsAttribute(g.node("Transpose", {"pooled"}, {"averaged"}), "perm", {0, 2, 1});
  g.int64s("widen", {0, 0, 0, 0, 0, kDims - options.melBands});
  g.node("Pad", {"averaged", "widen"}, {"embeddings"});
  g.int64s("zero", {0});
  g.int64s("one", {1});
  g.int64s("frameAxis", {1});
  g.int64s("eight", {8});
  g.int64s("seven", {7});
  if (options.halfEmbeddings) {
    Graph::intAttribute(g.node("Cast", {"embeddings"}, {"chunk_pre_encode_embs"}), "to", kFloat16);
  } else {
    g.node("Identity", {"embeddings"}, {"chunk_pre_encode_embs"});
  }
  g.node("Add", {"chunk_lengths", "seven"}, {"roundedUp"});
  g.node("Div", {"roundedUp", "eight"}, {"chunk_pre_encode_lengths"});

  std::vector<float> bands(kDims * 4, 0.0f);
  for (int k = 0; k < 4; ++k)
    bands[vocalframe::testing::toneMelBand(k) * 4 + static_cast<std::size_t>(k)] = 1;
  g.floats("toneBands", {kDims, 4}, bands);
  g.floats("five", {1}, {5});
  g.floats("two", {1}, {2});
  // S + F + ceil(T / 8) frames in all, of which the summed lengths are valid.
  for (const char* name : {"spkcache", "fifo", "embeddings"}) {
    auto* shape = g.node("Shape", {name}, {std::string(name) + "Frames"});
    Graph::intAttribute(shape, "start", 1);
    Graph::intAttribute(shape, "end", 2);
  }
  g.node("Add", {"spkcacheFrames", "fifoFrames"}, {"stateFrames"});
  g.node("Add", {"stateFrames", "embeddingsFrames"}, {"allFrames"});
  g.node("Add", {"spkcache_lengths", "fifo_lengths"}, {"validState"});
  g.node("Add", {"validState", "chunk_pre_encode_lengths"}, {"validFrames"});
  if (options.joining == SortformerJoining::packed) {
    packedPredictions(g);
  } else {
    concatenatedPredictions(g);
  }
  g.write(file);
}

}  // namespace vocalframe::platform::testing
