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

void writeTinySegmentation(const std::filesystem::path& file) {
  Graph g;
  g.input("audio", kFloat, {1, 1, 160000});
  g.output("segments", kFloat, {1, -1, 7});
  g.int64s("frames", {1, -1, 320});
  g.floats("weights", {7}, {0, 1, -1, 0, 0, 0, 0});
  g.floats("bias", {7}, {0.1f, 0, 0, 0, 0, 0, 0});
  g.node("Reshape", {"audio", "frames"}, {"framed"});
  meanOver(g, "framed", "mean", 2);
  g.node("Mul", {"mean", "weights"}, {"scaled"});
  g.node("Add", {"scaled", "bias"}, {"segments"});
  g.write(file);
}

void writeTinySpeakerEmbedding(const std::filesystem::path& file) {
  Graph g;
  g.input("waveform", kFloat, {3, 160000});
  g.input("mask", kFloat, {3, 500});
  g.output("embedding", kFloat, {3, 256});
  g.int64s("axis", {1});
  auto* sum = g.node("ReduceSum", {"mask", "axis"}, {"maskSum"});
  Graph::intAttribute(sum, "keepdims", 1);
  meanOver(g, "waveform", "waveMean", 1);
  Graph::intAttribute(g.node("Concat", {"maskSum", "waveMean"}, {"features"}), "axis", 1);
  std::vector<float> weights(2 * 256, 0.0f);
  weights[0] = 1;
  weights[256 + 1] = 1;
  g.floats("project", {2, 256}, weights);
  g.node("MatMul", {"features", "project"}, {"embedding"});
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
