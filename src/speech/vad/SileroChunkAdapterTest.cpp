#include "speech/vad/SileroChunkAdapter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::vad {
namespace {

using foundation::FakeModelRuntime;
using foundation::ModelRuntimeError;
using foundation::ModelRuntimeException;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;

constexpr auto kF32 = TensorElementType::float32;
constexpr std::size_t kState = SileroChunkAdapter::kStateSize;

// A stand-in for the published model: it keeps every window and state it is
// given, answers the next scripted probability and adds 1 to every state value.
class SileroChunkAdapterTest : public ::testing::Test {
 protected:
  void addModel(bool withStateOutput = true) {
    std::vector<foundation::TensorDescription> outputs = {{"output", kF32, {1, 1}}};
    if (withStateOutput) outputs.push_back({"stateN", kF32, {2, 1, 128}});
    runtime.addModel(
        "vad.onnx",
        {{{"input", kF32, {1, 576}}, {"state", kF32, {2, 1, 128}}, {"sr", TensorElementType::int64, {}}},
         outputs,
         [this](std::span<const TensorInput> in, std::span<const TensorOutput> out) {
           const auto* window = static_cast<const float*>(in[0].data);
           const auto* state = static_cast<const float*>(in[1].data);
           windows.emplace_back(window, window + 576);
           states.emplace_back(state, state + 256);
           rates.push_back(*static_cast<const int64_t*>(in[2].data));
           for (const auto& output : out) {
             if (output.name == "output")
               *static_cast<float*>(output.data) = script[(windows.size() - 1) % script.size()];
             else
               for (int i = 0; i < 256; ++i) static_cast<float*>(output.data)[i] = state[i] + 1.0f;
           }
         }});
  }

  std::unique_ptr<SileroChunkAdapter> load() { return SileroChunkAdapter::load(runtime, "vad.onnx"); }

  FakeModelRuntime runtime;
  std::vector<float> script = {0.1f};
  std::vector<std::vector<float>> windows;
  std::vector<std::vector<float>> states;
  std::vector<int64_t> rates;
};

TEST_F(SileroChunkAdapterTest, EightWindowsEachLedByTheSixtyFourSamplesBeforeIt) {
  addModel();
  auto adapter = load();
  EXPECT_EQ(runtime.optionsUsedFor("vad.onnx")->intraOpThreads, 1);

  // A whole chunk, the last chunk of a 4097-sample recording, one sample.
  for (const std::size_t inputSamples : {4160u, 65u, 1u}) {
    SCOPED_TRACE(inputSamples);
    windows.clear();
    std::vector<float> input(inputSamples);
    std::iota(input.begin(), input.end(), 1.0f);
    std::array<float, kState> hidden{}, cell{};
    adapter->predict(input, hidden, cell);

    ASSERT_EQ(windows.size(), 8u);
    for (std::size_t w = 0; w < 8; ++w)
      for (std::size_t i = 0; i < 576; ++i) {
        const std::size_t at = 512 * w + i;  // position in the context-led chunk
        const float expected = at < inputSamples ? static_cast<float>(at + 1) : 0.0f;
        ASSERT_EQ(windows[w][i], expected) << "window " << w << " sample " << i;
      }
  }
  EXPECT_EQ(rates, std::vector<int64_t>(rates.size(), 16000));
}

TEST_F(SileroChunkAdapterTest, StateIsCarriedFromWindowToWindowAndBack) {
  addModel();
  auto adapter = load();
  std::array<float, kState> hidden, cell;
  hidden.fill(10.0f);
  cell.fill(-20.0f);

  adapter->predict(std::vector<float>(4160, 0.0f), hidden, cell);
  adapter->predict(std::vector<float>(4160, 0.0f), hidden, cell);

  ASSERT_EQ(states.size(), 16u);
  for (std::size_t call = 0; call < states.size(); ++call) {
    EXPECT_EQ(states[call][0], 10.0f + static_cast<float>(call)) << call;     // hidden is state[0]
    EXPECT_EQ(states[call][255], -20.0f + static_cast<float>(call)) << call;  // cell is state[1]
  }
  for (std::size_t i = 0; i < kState; ++i) {
    ASSERT_EQ(hidden[i], 26.0f) << i;
    ASSERT_EQ(cell[i], -4.0f) << i;
  }
}

TEST_F(SileroChunkAdapterTest, ChunkProbabilityIsTheMaximumOfItsWindows) {
  addModel();
  auto adapter = load();
  struct Case {
    std::vector<float> windowScores;
    float expected;
  };
  for (const Case& c : {Case{{0.1f, 0.2f, 0.9f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.9f},
                        Case{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f}, 0.6f},
                        Case{{0.05f, 0.01f, 0.02f, 0.03f, 0.04f, 0.01f, 0.02f, 0.03f}, 0.05f}}) {
    script = c.windowScores;
    windows.clear();
    std::array<float, kState> hidden{}, cell{};
    EXPECT_FLOAT_EQ(adapter->predict(std::vector<float>(100, 0.5f), hidden, cell), c.expected);
  }
}

TEST_F(SileroChunkAdapterTest, ModelFaultsReachTheCaller) {
  addModel(/*withStateOutput=*/false);
  auto adapter = load();
  std::array<float, kState> hidden{}, cell{};
  try {
    adapter->predict(std::vector<float>(4160, 0.0f), hidden, cell);
    FAIL() << "a model without its state output must fail";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::unknownOutput);
    EXPECT_NE(std::string(error.what()).find("stateN"), std::string::npos) << error.what();
  }
  EXPECT_THROW(adapter->predict(std::vector<float>(4161, 0.0f), hidden, cell), std::invalid_argument);
}

TEST_F(SileroChunkAdapterTest, MissingModelFileIsReported) {
  try {
    load();
    FAIL() << "no model is registered";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::modelFileMissing);
  }
}

}  // namespace
}  // namespace vocalframe::vad
