#include "platform/onnxruntime/TinySynthesisModels.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/onnxruntime/OnnxGraph.h"

namespace vocalframe::platform::testing {
namespace {

using onnxgraph::Graph;
using onnxgraph::kFloat;
using onnxgraph::kInt64;

std::string stateInput(int index, int misnamed) {
  return (index == misnamed ? "state" : "state_") + std::to_string(index);
}
std::string stateOutput(int index, int misnamed) {
  return (index == misnamed ? "out_state" : "out_state_") + std::to_string(index);
}

// `length` = dimension 1 of `tensor`, as an int64 [1].
void lengthOf(Graph& g, const std::string& tensor, const std::string& length) {
  auto* shape = g.node("Shape", {tensor}, {length});
  Graph::intAttribute(shape, "start", 1);
  Graph::intAttribute(shape, "end", 2);
}

}  // namespace

void writeTinyTextConditioner(const std::filesystem::path& file) {
  Graph g;
  g.input("token_ids", kInt64, {1, -1});
  g.int64s("last_axis", {2});
  g.int64s("row_shape", {1, 1, 1024});
  g.node("Unsqueeze", {"token_ids", "last_axis"}, {"ids_column"});
  Graph::intAttribute(g.node("Cast", {"ids_column"}, {"ids_float"}), "to", kFloat);
  g.node("Expand", {"ids_float", "row_shape"}, {"embeddings"});
  g.output("embeddings", kFloat, {1, -1, 1024});
  g.write(file);
}

void writeTinyFlowLmMain(const std::filesystem::path& file, float eosPosition, int misnamedState) {
  Graph g;
  g.input("sequence", kFloat, {1, -1, 32});
  g.input("text_embeddings", kFloat, {1, -1, 1024});
  lengthOf(g, "sequence", "frames");
  lengthOf(g, "text_embeddings", "tokens");
  g.node("Add", {"frames", "tokens"}, {"fed"});
  for (int layer = 0; layer < 6; ++layer) {
    const int cache = 3 * layer;
    g.input(stateInput(cache, -1), kFloat, {2, 1, 1000, 16, 64});
    g.node("Identity", {stateInput(cache, -1)}, {stateOutput(cache, misnamedState)});
    g.output(stateOutput(cache, misnamedState), kFloat, {2, 1, 1000, 16, 64});
    // As exported: current_end starts as torch.zeros((0,)), a fixed size of 0.
    g.input(stateInput(cache + 1, -1), kFloat, {0});
    g.node("Identity", {stateInput(cache + 1, -1)}, {stateOutput(cache + 1, misnamedState)});
    g.output(stateOutput(cache + 1, misnamedState), kFloat, {0});
    g.input(stateInput(cache + 2, -1), kInt64, {1});
    g.node("Add", {stateInput(cache + 2, -1), "fed"}, {stateOutput(cache + 2, misnamedState)});
    g.output(stateOutput(cache + 2, misnamedState), kInt64, {1});
  }
  Graph::intAttribute(g.node("Cast", {stateInput(2, -1)}, {"step"}), "to", kFloat);
  g.int64s("conditioning_shape", {1, 1024});
  g.int64s("logit_shape", {1, 1});
  g.node("Reshape", {"step", "logit_shape"}, {"step_cell"});
  g.node("Expand", {"step_cell", "conditioning_shape"}, {"conditioning"});
  g.output("conditioning", kFloat, {1, 1024});
  g.floats("eos_offset", {1, 1}, {eosPosition + 4.0f});
  g.node("Sub", {"step_cell", "eos_offset"}, {"eos_logit"});
  g.output("eos_logit", kFloat, {1, 1});
  g.write(file);
}

void writeTinyFlowLmFlow(const std::filesystem::path& file, float velocity) {
  Graph g;
  g.input("c", kFloat, {-1, 1024});
  g.input("s", kFloat, {-1, 1});
  g.input("t", kFloat, {-1, 1});
  g.input("x", kFloat, {-1, 32});
  g.floats("zero", {1}, {0.0f});
  g.floats("velocity_value", {1}, {velocity});
  g.node("Mul", {"x", "zero"}, {"zeros"});
  g.node("Add", {"zeros", "velocity_value"}, {"flow_dir"});
  g.output("flow_dir", kFloat, {-1, 32});
  g.write(file);
}

void writeTinyMimiDecoder(const std::filesystem::path& file, int misnamedState, int64_t keptFrames) {
  Graph g;
  g.input("latent", kFloat, {1, -1, 32});
  g.int64s("repeats", {1, 1, 60});
  g.int64s("audio_shape", {1, 1, -1});
  g.node("Tile", {"latent", "repeats"}, {"frames_audio"});
  g.node("Reshape", {"frames_audio", "audio_shape"}, {"audio_frame"});
  g.output("audio_frame", kFloat, {1, 1, -1});
  // The latent frames as 512 channels, the layout of the convolutions' states.
  Graph::intsAttribute(g.node("Transpose", {"latent"}, {"channels"}), "perm", {0, 2, 1});
  g.int64s("to_512", {0, 0, 0, 0, 480, 0});
  g.node("Pad", {"channels", "to_512"}, {"frames_512"});
  g.int64s("time_axis", {2});
  g.int64s("end", {std::numeric_limits<int64_t>::max()});
  // A convolution's `previous`: its last frames sliced under the free time axis, so the
  // output's declared length is free though the input's is fixed.
  g.input(stateInput(0, misnamedState), kFloat, {1, 512, 6});
  Graph::intAttribute(g.node("Concat", {stateInput(0, misnamedState), "frames_512"}, {"history"}), "axis", 2);
  g.int64s("last_kept", {-keptFrames});
  g.node("Slice", {"history", "last_kept", "end", "time_axis"}, {stateOutput(0, -1)});
  g.output(stateOutput(0, -1), kFloat, {1, 512, -1});
  lengthOf(g, "latent", "frames");
  g.input(stateInput(1, misnamedState), kInt64, {1});
  g.node("Add", {stateInput(1, misnamedState), "frames"}, {stateOutput(1, -1)});
  g.output(stateOutput(1, -1), kInt64, {1});
  // A 1×1 convolution keeps no frames: a `previous` of fixed length 0, sliced the same way.
  g.input(stateInput(2, misnamedState), kFloat, {1, 512, 0});
  Graph::intAttribute(g.node("Concat", {stateInput(2, misnamedState), "frames_512"}, {"pointwise"}), "axis",
                      2);
  g.node("Slice", {"pointwise", "end", "end", "time_axis"}, {stateOutput(2, -1)});
  g.output(stateOutput(2, -1), kFloat, {1, 512, -1});
  g.write(file);
}

void writeTinyMimiEncoder(const std::filesystem::path& file) {
  Graph g;
  g.input("audio", kFloat, {1, 1, -1});
  g.int64s("frames_shape", {1, -1, 1920});
  g.int64s("latents_shape", {1, 1, 1024});
  g.node("Reshape", {"audio", "frames_shape"}, {"frames"});
  auto* mean = g.node("ReduceMean", {"frames"}, {"frame_means"});
  Graph::intsAttribute(mean, "axes", {2});
  Graph::intAttribute(mean, "keepdims", 1);
  g.node("Expand", {"frame_means", "latents_shape"}, {"latents"});
  g.output("latents", kFloat, {1, -1, 1024});
  g.write(file);
}

void stackOutputTwice(const std::filesystem::path& file, const std::string& output, int64_t declaredRows) {
  onnxgraph::recomputeOutput(file, output, [&](Graph& g, const std::string& row) {
    Graph::intAttribute(g.node("Concat", {row, row}, {output + "_stacked"}), "axis", 0);
    // Both rows are kept up to an end that only the call's input gives, so that the
    // runtime learns the row count as the graph runs, as for a free batch axis, and
    // cannot fix it when it loads the graph.
    const std::string firstInput = g.graph->input(0).name();
    g.node("Shape", {firstInput}, {output + "_input_shape"});
    Graph::intAttribute(g.node("ReduceSum", {output + "_input_shape"}, {output + "_input_sum"}), "keepdims",
                        1);
    g.int64s(output + "_far", {int64_t{1} << 20});
    g.node("Add", {output + "_input_sum", output + "_far"}, {output + "_end"});
    g.int64s(output + "_first_axis", {0});
    g.int64s(output + "_start", {0});
    g.node("Slice", {output + "_stacked", output + "_start", output + "_end", output + "_first_axis"},
           {output});
    auto* rows = onnxgraph::declaredTensor(*g.graph, output).mutable_shape()->mutable_dim(0);
    if (declaredRows < 0) {
      rows->set_dim_param(output + "_rows");
    } else {
      rows->set_dim_value(declaredRows);
    }
  });
}

void writeTinySynthesisGraphs(const std::filesystem::path& repository, float eosPosition, float velocity) {
  const std::filesystem::path folder = repository / "onnx";
  std::filesystem::create_directories(folder);
  writeTinyTextConditioner(folder / "text_conditioner.onnx");
  writeTinyFlowLmMain(folder / "flow_lm_main.onnx", eosPosition);
  writeTinyFlowLmFlow(folder / "flow_lm_flow.onnx", velocity);
  writeTinyMimiDecoder(folder / "mimi_decoder.onnx");
}

}  // namespace vocalframe::platform::testing
