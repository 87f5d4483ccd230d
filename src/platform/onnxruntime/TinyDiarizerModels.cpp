#include "platform/onnxruntime/TinyDiarizerModels.h"

#include <vector>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {

using namespace onnxgraph;

namespace {

// `output` = mean over `axis` of `input`, the axis kept.
void meanOver(Graph& g, const std::string& input, const std::string& output, int64_t axis) {
  auto* mean = g.node("ReduceMean", {input}, {output});
  Graph::intsAttribute(mean, "axes", {axis});
  Graph::intAttribute(mean, "keepdims", 1);
}

}  // namespace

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

void writeTinySortformer(const std::filesystem::path& file, bool half) {
  Graph g;
  g.input("chunk", kFloat, {1, 112, 128});
  g.input("chunk_lengths", kInt32, {1});
  g.input("spkcache", kFloat, {1, 188, 512});
  g.input("spkcache_lengths", kInt32, {1});
  g.input("fifo", kFloat, {1, 40, 512});
  g.input("fifo_lengths", kInt32, {1});
  g.output("speaker_preds", kFloat, {1, 242, 4});
  g.output("chunk_pre_encoder_lengths_out", kInt32, {1});
  g.output("chunk_pre_encoder_embs_out", half ? kFloat16 : kFloat, {1, -1, 512});

  g.int32s("seven", {1}, {7});
  g.int32s("eight", {1}, {8});
  g.node("Add", {"chunk_lengths", "seven"}, {"roundedUp"});
  g.node("Div", {"roundedUp", "eight"}, {"chunk_pre_encoder_lengths_out"});

  g.int64s("modelFrames", {1, 14, 1024});
  g.int64s("start", {0});
  g.int64s("end", {512});
  g.int64s("lastAxis", {2});
  g.node("Reshape", {"chunk", "modelFrames"}, {"grouped"});
  g.node("Slice", {"grouped", "start", "end", "lastAxis"}, {"embeddings"});
  if (half) {
    Graph::intAttribute(g.node("Cast", {"embeddings"}, {"chunk_pre_encoder_embs_out"}), "to", kFloat16);
  } else {
    g.node("Identity", {"embeddings"}, {"chunk_pre_encoder_embs_out"});
  }

  g.floats("speakers", {4}, {1, 1, 1, 1});
  meanOver(g, "spkcache", "cacheMean", 2);
  meanOver(g, "fifo", "fifoMean", 2);
  meanOver(g, "embeddings", "chunkMean", 2);
  Graph::intAttribute(g.node("Concat", {"cacheMean", "fifoMean", "chunkMean"}, {"means"}), "axis", 1);
  g.node("Sigmoid", {"means"}, {"probabilities"});
  g.node("Mul", {"probabilities", "speakers"}, {"speaker_preds"});
  g.write(file);
}

}  // namespace vocalframe::platform::testing
