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

const std::vector<float> kPldaRhoWeights = weights(256 * 128, 1);

void writePldaRho(const std::filesystem::path& file) {
  Graph g;
  g.input("embeddings", kFloat, {-1, 256});
  g.output("rho", kFloat, {-1, 128});
  g.rawFloats("w", {256, 128}, kPldaRhoWeights);
  g.node("MatMul", {"embeddings", "w"}, {"rho"});
  g.write(file);
}

}  // namespace vocalframe::platform::testing
