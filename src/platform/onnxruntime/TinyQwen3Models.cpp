#include "platform/onnxruntime/TinyQwen3Models.h"

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {

namespace {

using namespace onnxgraph;

constexpr int64_t kVocab = 151936;

void writeEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("mel_input", kFloat, {1, 128, 100});
  g.output("audio_features", kFloat, {1, 13, 1024});
  g.int64s("pads", {0, 0, 0, 4});
  g.int64s("groups", {1, 13, 8});
  g.int64s("rows", {1, 13, 1});
  g.int64s("features", {1, 13, 1024});
  auto* bands = g.node("ReduceMean", {"mel_input"}, {"frames"});
  Graph::intsAttribute(bands, "axes", {1});
  Graph::intAttribute(bands, "keepdims", 0);
  g.node("Pad", {"frames", "pads"}, {"padded"});
  g.node("Reshape", {"padded", "groups"}, {"grouped"});
  auto* groups = g.node("ReduceMean", {"grouped"}, {"means"});
  Graph::intsAttribute(groups, "axes", {2});
  Graph::intAttribute(groups, "keepdims", 0);
  g.node("Reshape", {"means", "rows"}, {"column"});
  g.node("Expand", {"column", "features"}, {"audio_features"});
  g.write(file);
}

void writeDecoder(const std::filesystem::path& file, int stopAt) {
  Graph g;
  g.input("hidden_states", kFloat, {1, -1, 1024});
  g.input("position_cos", kFloat, {1, -1, 128});
  g.input("position_sin", kFloat, {1, -1, 128});
  g.input("attention_mask", kFloat, {1, 1, -1, -1});
  g.input("key_cache", kFloat, {1, 1, 512, 1});
  g.input("value_cache", kFloat, {1, 1, 512, 1});
  g.output("logits", kFloat, {1, kVocab});
  g.output("key_cache_out", kFloat, {1, 1, 512, 1});
  g.output("value_cache_out", kFloat, {1, 1, 512, 1});
  g.int64s("lengthIndex", {2});
  g.int64s("widthIndex", {3});
  g.int64s("cacheShape", {1, 1, 512, 1});
  g.int64s("logitShape", {1, kVocab});
  g.int64s("zero", {0});
  g.int64s("positions", {512});
  g.int64s("one", {1});
  g.int64s("vocab", {kVocab});
  g.floats("zeroF", {}, {0.0f});
  g.floats("base", {}, {1000.0f});
  g.floats("stopAt", {}, {static_cast<float>(stopAt)});
  g.floats("stop", {1}, {151645.0f});
  // L and K from the mask's shape; the positions K − L … K − 1 of the cache.
  g.node("Shape", {"attention_mask"}, {"maskShape"});
  g.node("Gather", {"maskShape", "lengthIndex"}, {"length"});
  g.node("Gather", {"maskShape", "widthIndex"}, {"width"});
  g.node("Sub", {"width", "length"}, {"firstNew"});
  for (const char* name : {"zero", "positions", "one", "vocab"})
    g.node("Squeeze", {name}, {std::string(name) + "Scalar"});
  g.node("Range", {"zeroScalar", "positionsScalar", "oneScalar"}, {"positionRange"});
  g.node("Squeeze", {"firstNew"}, {"firstNewScalar"});
  g.node("Squeeze", {"width"}, {"widthScalar"});
  g.node("GreaterOrEqual", {"positionRange", "firstNewScalar"}, {"fromNew"});
  g.node("Less", {"positionRange", "widthScalar"}, {"beforeEnd"});
  g.node("And", {"fromNew", "beforeEnd"}, {"fed"});
  g.node("Reshape", {"fed", "cacheShape"}, {"fedCells"});
  Graph::intAttribute(g.node("Cast", {"width"}, {"widthFloat"}), "to", kFloat);
  g.node("Where", {"fedCells", "widthFloat", "key_cache"}, {"key_cache_out"});
  g.node("Where", {"fedCells", "widthFloat", "value_cache"}, {"value_cache_out"});
  // The token: 1000 + filled cache positions before the pass + L, or the stop token.
  g.node("Greater", {"key_cache", "zeroF"}, {"filledCells"});
  Graph::intAttribute(g.node("Cast", {"filledCells"}, {"filledFloats"}), "to", kFloat);
  auto* sum = g.node("ReduceSum", {"filledFloats"}, {"filled"});
  Graph::intAttribute(sum, "keepdims", 0);
  Graph::intAttribute(g.node("Cast", {"length"}, {"lengthFloat"}), "to", kFloat);
  g.node("Add", {"filled", "lengthFloat"}, {"offset"});
  g.node("Add", {"offset", "base"}, {"candidate"});
  g.node("GreaterOrEqual", {"candidate", "stopAt"}, {"ended"});
  g.node("Where", {"ended", "stop", "candidate"}, {"token"});
  g.node("Range", {"zeroScalar", "vocabScalar", "oneScalar"}, {"ids"});
  Graph::intAttribute(g.node("Cast", {"ids"}, {"idFloats"}), "to", kFloat);
  g.node("Sub", {"idFloats", "token"}, {"distance"});
  g.node("Abs", {"distance"}, {"farness"});
  g.node("Neg", {"farness"}, {"scores"});
  g.node("Reshape", {"scores", "logitShape"}, {"logits"});
  g.write(file);
}

}  // namespace

void writeTinyQwen3Models(const std::filesystem::path& folder, int stopAt) {
  std::filesystem::create_directories(folder);
  writeEncoder(folder / "qwen3_asr_audio_encoder.onnx");
  writeDecoder(folder / "qwen3_asr_decoder_stateful.onnx", stopAt);
}

}  // namespace vocalframe::platform::testing
