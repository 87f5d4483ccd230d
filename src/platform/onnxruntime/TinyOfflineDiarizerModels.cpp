#include "platform/onnxruntime/TinyOfflineDiarizerModels.h"

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {
namespace {

using namespace onnxgraph;

// Deterministic weights in [-1, 1] that differ from entry to entry.
std::vector<float> weights(std::size_t count, std::size_t seed) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i)
    values[i] = static_cast<float>(static_cast<int>((i * 7919 + seed * 104729) % 201) - 100) / 100.0f;
  return values;
}

}  // namespace

const std::vector<float> kOfflineEmbeddingWeights = weights(589 * 256, 2);
const std::vector<float> kOfflineSegmentationWeights = weights(160 * 7, 3);

void writeOfflineFbank(const std::filesystem::path& file) {
  Graph g;
  g.input("audio", kFloat, {1, 1, 160000});
  g.output("fbank_features", kFloat, {1, 1000, 160});
  g.int64s("rows", {1, 1000, 160});
  g.node("Reshape", {"audio", "rows"}, {"fbank_features"});
  g.write(file);
}

void writeOfflineEmbedding(const std::filesystem::path& file) {
  Graph g;
  g.input("fbank_features", kFloat, {1, 1000, 160});
  g.input("weights", kFloat, {1, 589});
  g.output("embedding", kFloat, {1, 256});
  g.rawFloats("w", {589, 256}, kOfflineEmbeddingWeights);
  g.node("MatMul", {"weights", "w"}, {"embedding"});
  g.write(file);
}

void writeOfflineSegmentation(const std::filesystem::path& file) {
  Graph g;
  g.input("audio", kFloat, {-1, 1, 160000});
  g.output("segments", kFloat, {-1, 1000, 7});
  g.int64s("rows", {-1, 1000, 160});
  g.rawFloats("w", {160, 7}, kOfflineSegmentationWeights);
  g.node("Reshape", {"audio", "rows"}, {"framed"});
  g.node("MatMul", {"framed", "w"}, {"segments"});
  g.write(file);
}

}  // namespace vocalframe::platform::testing
