#include "speech/synthesis/PocketTtsGraphContract.h"

#include <gtest/gtest.h>

#include <functional>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/PocketTTSError.h"

namespace vocalframe::synthesis::PocketTtsGraphContract {
namespace {

using foundation::TensorDescription;
constexpr auto f32 = foundation::TensorElementType::float32;
constexpr auto i64 = foundation::TensorElementType::int64;

// The text model's declarations with two states, then changed by `change`.
std::string checkTextModel(const std::function<void(std::vector<TensorDescription>& inputs,
                                                    std::vector<TensorDescription>& outputs)>& change) {
  std::vector<TensorDescription> inputs{{"sequence", f32, {1, -1, 32}},
                                        {"text_embeddings", f32, {1, -1, 1024}},
                                        {"state_0", f32, {2, 1, 1000, 16, 64}},
                                        {"state_1", i64, {1}}};
  std::vector<TensorDescription> outputs{{"conditioning", f32, {1, 1024}},
                                         {"eos_logit", f32, {1, 1}},
                                         {"out_state_0", f32, {2, 1, 1000, 16, 64}},
                                         {"out_state_1", i64, {1}}};
  change(inputs, outputs);
  foundation::FakeModelRuntime runtime;
  runtime.addModel("main.onnx", {inputs, outputs, [](auto, auto) {}});
  const foundation::MLModel model(runtime.loadModel("main.onnx", {}));
  try {
    check(model, Graph::flowLmMain, "onnx/flow_lm_main.onnx");
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::contractMismatch);
    return error.message();
  }
  return "fits";
}

TEST(PocketTtsGraphContract, TheTextModelFitsOnlyWithItsNamesTypesDimensionsAndStatePairs) {
  struct Case {
    std::string name;
    std::function<void(std::vector<TensorDescription>&, std::vector<TensorDescription>&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"as exported", [](auto&, auto&) {}, "fits"},
      {"a free batch",
       [](auto& in, auto&) {
         in[0].shape = {-1, -1, 32};
       },
       "fits"},
      {"wrong input name", [](auto& in, auto&) { in[1].name = "text"; },
       "onnx/flow_lm_main.onnx has no input \"text_embeddings\" (it has: sequence, text, state_0, state_1)"},
      {"wrong latent width",
       [](auto& in, auto&) {
         in[0].shape = {1, -1, 16};
       },
       "onnx/flow_lm_main.onnx: input \"sequence\" has shape [1, ?, 16], not [1, ?, 32]"},
      {"wrong element type", [](auto&, auto& out) { out[1].elementType = i64; },
       "onnx/flow_lm_main.onnx: output \"eos_logit\" is int64, not float32"},
      {"wrong state output name", [](auto&, auto& out) { out[3].name = "out_state1"; },
       "onnx/flow_lm_main.onnx has no output \"out_state_1\" for its state input \"state_1\""},
      {"wrong state input name", [](auto& in, auto&) { in[3].name = "state1"; },
       "onnx/flow_lm_main.onnx has an input \"state1\" that no caller feeds"},
      {"a gap in the states",
       [](auto& in, auto& out) {
         in[3].name = "state_2";
         out[3].name = "out_state_2";
       },
       "onnx/flow_lm_main.onnx numbers its 2 state inputs with a gap: it has no \"state_1\""},
      {"an output without its state",
       [](auto&, auto& out) {
         out.push_back({"out_state_2", i64, {1}});
       },
       "onnx/flow_lm_main.onnx has no state input \"state_2\" for its output \"out_state_2\""},
      {"a state whose output has another element type", [](auto&, auto& out) { out[3].elementType = f32; },
       "onnx/flow_lm_main.onnx: output \"out_state_1\" [1] differs from its state input [1] in element type, "
       "rank or a fixed length"},
      {"a state whose output has another rank",
       [](auto&, auto& out) {
         out[3].shape = {1, 1};
       },
       "onnx/flow_lm_main.onnx: output \"out_state_1\" [1, 1] differs from its state input [1] in element "
       "type, rank or a fixed length"},
      {"a state whose output fixes another length",
       [](auto&, auto& out) {
         out[2].shape = {2, 1, 999, 16, 64};
       },
       "onnx/flow_lm_main.onnx: output \"out_state_0\" [2, 1, 999, 16, 64] differs from its state input [2, "
       "1, "
       "1000, 16, 64] in element type, rank or a fixed length"},
      // As exported: "current_end" is zeros((0,)), and a sliced state's output length is free.
      {"a state of fixed size 0",
       [](auto& in, auto& out) {
         in[3] = {"state_1", f32, {0}};
         out[3] = {"out_state_1", f32, {0}};
       },
       "fits"},
      {"a fixed state whose output length is free",
       [](auto&, auto& out) {
         out[2].shape = {2, 1, -1, 16, 64};
       },
       "fits"},
      {"a state input of free length whose output fixes one",
       [](auto& in, auto&) {
         in[2].shape = {2, 1, -1, 16, 64};
       },
       "fits"},
      // Declared sizes are summed without overflow against the cap before anything is zero-filled.
      {"states past the size cap",
       [](auto& in, auto& out) {
         in[2].shape = out[2].shape = {2, 1, 1000000, 16, 64};
       },
       "onnx/flow_lm_main.onnx: \"state_0\" of shape [2, 1, 1000000, 16, 64] takes the graph's arrays past "
       "the "
       "1024 MiB a graph may declare"},
      {"a state whose size overflows",
       [](auto& in, auto& out) {
         in[2].shape = out[2].shape = {int64_t{1} << 32, int64_t{1} << 32, 4};
       },
       "onnx/flow_lm_main.onnx: \"state_0\" of shape [4294967296, 4294967296, 4] takes the graph's arrays "
       "past the 1024 MiB a graph may declare"},
      {"a free length counted at its start length",
       [](auto& in, auto& out) {
         in[2].shape = out[2].shape = {-1, 1, 1000000, 16, 64};
       },
       "onnx/flow_lm_main.onnx: \"state_0\" of shape [1, 1, 1000000, 16, 64] takes the graph's arrays past "
       "the "
       "1024 MiB a graph may declare"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkTextModel(c.change), c.message) << c.name;
}

TEST(PocketTtsGraphContract, StateInputsAreNumberedWithoutLeadingZeros) {
  EXPECT_TRUE(isStateInput("state_0"));
  EXPECT_TRUE(isStateInput("state_17"));
  for (const char* name : {"state_", "state_01", "state_x", "out_state_0", "state0"})
    EXPECT_FALSE(isStateInput(name)) << name;
  EXPECT_EQ(stateOutput("state_3"), "out_state_3");
}

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsGraphContract
