#include "platform/onnxruntime/TinySynthesisModels.h"

#include <string>
#include <vector>

#include "platform/onnxruntime/OnnxGraph.h"
#include "speech/synthesis/MimiDecoder.h"

namespace vocalframe::platform::testing {
namespace {

using onnxgraph::Graph;
using onnxgraph::kFloat;
using onnxgraph::kInt64;

const char* const kCacheOutputs[] = {
    "new_cache_1_internal_tensor_assign_2", "new_cache_3_internal_tensor_assign_2",
    "new_cache_5_internal_tensor_assign_2", "new_cache_7_internal_tensor_assign_2",
    "new_cache_9_internal_tensor_assign_2", "new_cache_internal_tensor_assign_2"};
const char* const kCondPositions[] = {"var_445", "var_864", "var_1283", "var_1702", "var_2121", "var_2365"};
const char* const kFlowPositions[] = {"var_458", "var_877", "var_1296", "var_1715", "var_2134", "var_2553"};

// Every layer: cache[0, 0, position, 0, 0] = `update` ([1]), position + 1.
void addCacheLayers(Graph& g, const char* const* positionOutputs, const std::string& update) {
  g.floats("one", {1}, {1.0f});
  g.int64s("zero", {0});
  g.int64s("index_shape", {1, 5});
  for (int i = 0; i < 6; ++i) {
    const std::string layer = std::to_string(i);
    g.input("cache" + layer, kFloat, {2, 1, 512, 16, 64});
    g.input("position" + layer, kFloat, {1});
    Graph::intAttribute(g.node("Cast", {"position" + layer}, {"slot" + layer}), "to", kInt64);
    Graph::intAttribute(
        g.node("Concat", {"zero", "zero", "slot" + layer, "zero", "zero"}, {"flat_index" + layer}), "axis",
        0);
    g.node("Reshape", {"flat_index" + layer, "index_shape"}, {"index" + layer});
    g.node("ScatterND", {"cache" + layer, "index" + layer, update}, {kCacheOutputs[i]});
    g.node("Add", {"position" + layer, "one"}, {positionOutputs[i]});
    g.output(kCacheOutputs[i], kFloat, {2, 1, 512, 16, 64});
    g.output(positionOutputs[i], kFloat, {1});
  }
}

}  // namespace

void writeTinyCondStep(const std::filesystem::path& file) {
  Graph g;
  g.input("conditioning", kFloat, {1, 1, 1024});
  g.int64s("flat", {1024});
  g.int64s("first_start", {0});
  g.int64s("first_end", {1});
  g.node("Reshape", {"conditioning", "flat"}, {"flat_conditioning"});
  g.node("Slice", {"flat_conditioning", "first_start", "first_end"}, {"first_value"});
  addCacheLayers(g, kCondPositions, "first_value");
  g.write(file);
}

void writeTinyFlowLMStep(const std::filesystem::path& file, float eosPosition) {
  Graph g;
  g.input("sequence", kFloat, {1, 1, 32});
  g.input("bos_emb", kFloat, {32});
  addCacheLayers(g, kFlowPositions, "one");
  g.int64s("transformer_shape", {1, 1, 1024});
  g.node("Expand", {"position0", "transformer_shape"}, {"input"});
  g.output("input", kFloat, {1, 1, 1024});
  g.floats("eos_offset", {1}, {eosPosition + 4.0f});
  g.node("Sub", {"position0", "eos_offset"}, {"var_2582"});
  g.output("var_2582", kFloat, {1});
  g.write(file);
}

void writeTinyFlowDecoder(const std::filesystem::path& file, float velocity) {
  Graph g;
  g.input("transformer_out", kFloat, {1, 1024});
  g.input("latent", kFloat, {1, 32});
  g.input("s", kFloat, {1, 1});
  g.input("t", kFloat, {1, 1});
  g.floats("zero", {1}, {0.0f});
  g.floats("velocity_value", {1}, {velocity});
  g.node("Mul", {"latent", "zero"}, {"zeros"});
  g.node("Add", {"zeros", "velocity_value"}, {"velocity"});
  g.output("velocity", kFloat, {1, 32});
  g.write(file);
}

void writeTinyMimiDecoder(const std::filesystem::path& file) {
  Graph g;
  g.input("latent", kFloat, {1, 32});
  g.int64s("repeats", {1, 60});
  g.node("Tile", {"latent", "repeats"}, {"var_821"});
  g.output("var_821", kFloat, {1, 1920});
  g.floats("one", {1}, {1.0f});
  for (const auto& [state, output] : synthesis::PocketTtsSynthesizer::mimiStateHandOver()) {
    g.input(state, kFloat, {1});
    if (std::string(state) != output) g.node("Add", {state, "one"}, {output});
    g.output(output, kFloat, {1});
  }
  g.write(file);
}

void writeTinyMimiEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("audio", kFloat, {1, 1, -1});
  g.int64s("frames_shape", {1, -1, 1920});
  g.int64s("conditioning_shape", {1, 1, 1024});
  g.node("Reshape", {"audio", "frames_shape"}, {"frames"});
  auto* mean = g.node("ReduceMean", {"frames"}, {"frame_means"});
  Graph::intsAttribute(mean, "axes", {2});
  Graph::intAttribute(mean, "keepdims", 1);
  g.node("Expand", {"frame_means", "conditioning_shape"}, {"conditioning"});
  g.output("conditioning", kFloat, {1, -1, 1024});
  g.write(file);
}

}  // namespace vocalframe::platform::testing
