// A graph cut along one input, run by ONNX Runtime: the parts compute what the whole graph
// does, the greedy decoder reads the same transcript through them, and the cut is refused
// where it could not hold.

#include "platform/onnxruntime/OnnxGraphSplit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "platform/onnxruntime/OnnxGraph.h"
#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/PublishedBenchModels.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/asr/DecoderJointAdapter.h"
#include "speech/asr/TdtDecoderV3.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/testing/CountedModel.h"

namespace vocalframe::platform::testing {
namespace {

using foundation::AllocatedTensor;
using foundation::TensorDescription;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

// A vocabulary of the older published model's size keeps the graphs small.
constexpr int kTokenLogits = 1025;
constexpr int64_t kWidth = kTokenLogits + 5;
constexpr int64_t kStateUnits = 640;

std::vector<std::string> names(const std::vector<TensorDescription>& descriptions) {
  std::vector<std::string> list;
  for (const auto& description : descriptions) list.push_back(description.name);
  return list;
}

std::vector<float> normalValues(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> value(0.0f, 1.0f);
  std::vector<float> values(count);
  for (auto& v : values) v = value(random);
  return values;
}

// The decoder-and-joint graph's inputs: one encoder frame, a token and the LSTM states.
struct DecoderJointCall {
  std::vector<float> frame = normalValues(1024, 3);
  int32_t token = 17;
  int32_t length = 1;
  std::vector<float> h = normalValues(2 * kStateUnits, 4);
  std::vector<float> c = normalValues(2 * kStateUnits, 5);

  std::vector<TensorInput> inputs(const std::vector<std::string>& wanted) const {
    std::vector<TensorInput> all = {
        {"encoder_outputs", TensorElementType::float32, {1, 1024, 1}, frame.data(), frame.size() * 4},
        {"targets", TensorElementType::int32, {1, 1}, &token, 4},
        {"target_length", TensorElementType::int32, {1}, &length, 4},
        {"input_states_1", TensorElementType::float32, {2, 1, kStateUnits}, h.data(), h.size() * 4},
        {"input_states_2", TensorElementType::float32, {2, 1, kStateUnits}, c.data(), c.size() * 4}};
    std::vector<TensorInput> chosen;
    for (const auto& name : wanted) {
      const auto found = std::ranges::find(all, name, &TensorInput::name);
      if (found != all.end()) chosen.push_back(*found);
    }
    return chosen;
  }
};

struct DecoderJointResults {
  std::vector<float> logits = std::vector<float>(kWidth);
  std::vector<float> h = std::vector<float>(2 * kStateUnits);
  std::vector<float> c = std::vector<float>(2 * kStateUnits);
  int32_t length = 0;
};

class OnnxGraphSplitTest : public OnnxRuntimeTest {
 protected:
  // Written once per test process: each is some 30 MB.
  static std::filesystem::path benchGraph(bool int8) {
    const auto shared = tavrin::testsupport::processSandbox() / "cut-graphs";
    std::filesystem::create_directories(shared);
    auto file = shared / (int8 ? "decoder_joint-model.int8.onnx" : "decoder_joint-model.onnx");
    if (!std::filesystem::exists(file)) writeBenchDecoderJoint(file, kTokenLogits, int8);
    return file;
  }
};

TEST_F(OnnxGraphSplitTest, TheTwoPartsComputeWhatTheWholeGraphDoes) {
  for (const bool int8 : {false, true}) {
    SCOPED_TRACE(int8 ? "int8" : "float");
    auto whole = runtime->loadModel(benchGraph(int8), {});
    auto parts = whole->splitAlong("encoder_outputs");
    ASSERT_TRUE(parts);
    const auto& independent = *parts->independent;
    const auto& dependent = *parts->dependent;
    EXPECT_THAT(names(independent.inputDescriptions()),
                ElementsAre("targets", "target_length", "input_states_1", "input_states_2"));
    const auto given = names(independent.outputDescriptions());
    ASSERT_GE(given.size(), 4u);
    EXPECT_THAT(std::vector(given.begin(), given.begin() + 3),
                ElementsAre("prednet_lengths", "output_states_1", "output_states_2"));
    const auto read = names(dependent.inputDescriptions());
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(read.front(), "encoder_outputs");
    // Everything else the joint side reads is handed over by the other part.
    EXPECT_EQ(std::vector(read.begin() + 1, read.end()), std::vector(given.begin() + 3, given.end()));
    EXPECT_THAT(names(dependent.outputDescriptions()), ElementsAre("outputs"));

    const DecoderJointCall call;
    DecoderJointResults expected, got;
    auto resultsOf = [](DecoderJointResults& results) {
      return std::vector<TensorOutput>{
          {"outputs", TensorElementType::float32, {1, 1, 1, kWidth}, results.logits.data(), kWidth * 4},
          {"prednet_lengths", TensorElementType::int32, {1}, &results.length, 4},
          {"output_states_1",
           TensorElementType::float32,
           {2, 1, kStateUnits},
           results.h.data(),
           kStateUnits * 8},
          {"output_states_2",
           TensorElementType::float32,
           {2, 1, kStateUnits},
           results.c.data(),
           kStateUnits * 8}};
    };
    whole->run(call.inputs(names(whole->inputDescriptions())), resultsOf(expected));

    auto outputs = resultsOf(got);
    std::vector<TensorOutput> predicted(outputs.begin() + 1, outputs.end());
    std::vector<AllocatedTensor> handedOver(given.size() - 3);
    for (std::size_t i = 0; i < handedOver.size(); ++i) {
      const auto& description = independent.outputDescriptions()[3 + i];
      predicted.push_back(
          TensorOutput::allocatedBy(description.name, description.elementType, handedOver[i]));
    }
    parts->independent->run(call.inputs(names(independent.inputDescriptions())), predicted);
    auto joined = call.inputs({"encoder_outputs"});
    for (std::size_t i = 0; i < handedOver.size(); ++i) {
      const auto& value = handedOver[i];
      joined.push_back({read[1 + i], value.elementType, value.shape, value.data.get(), value.byteCount});
    }
    parts->dependent->run(joined, {&outputs[0], 1});

    EXPECT_THAT(got.logits, Pointwise(FloatNear(1e-5f), expected.logits));
    EXPECT_EQ(got.h, expected.h);
    EXPECT_EQ(got.c, expected.c);
    EXPECT_EQ(got.length, 1);
  }
}

// The greedy decoder over 126 frames of standard normal values (about 30 tokens), with the
// adapter cutting the graph and with the graph run whole.
TEST_F(OnnxGraphSplitTest, TheGreedyDecoderReadsTheSameTranscriptThroughTheCutGraph) {
  constexpr int kFrames = 126;
  auto encoder = foundation::ANEMemoryUtils::createAlignedArray(
      {1, 1024, kFrames}, foundation::MultiArrayDataType::float32, true);
  const auto values = normalValues(static_cast<std::size_t>(encoder.count()), 11);
  std::copy(values.begin(), values.end(), encoder.data<float>());
  for (const bool int8 : {false, true}) {
    SCOPED_TRACE(int8 ? "int8" : "float");
    auto decode = [&](bool cuttable, vocalframe::testing::ModelRunCounts& counts) {
      auto shared = std::make_shared<vocalframe::testing::ModelRunCounts>();
      auto model = std::make_unique<vocalframe::testing::CountedModel>(
          runtime->loadModel(benchGraph(int8), {}), shared, cuttable);
      auto adapted =
          asr::adaptDecoderJoint(std::make_shared<foundation::MLModel>(std::move(model)), kTokenLogits, 5);
      asr::TdtConfig tdt = asr::TdtConfig::defaultConfig();
      tdt.blankId = kTokenLogits - 1;
      const auto defaults = asr::ASRConfig::defaultConfig();
      asr::TdtDecoderV3 decoder(foundation::AppLogger("TDT"),
                                asr::ASRConfig(defaults.sampleRate(), tdt, defaults.streamingEnabled(),
                                               defaults.streamingThreshold()));
      asr::TdtDecoderState state;
      auto hypothesis =
          decoder.decode(encoder, kFrames, kFrames, *adapted.decoder, *adapted.joint, state, 0, true);
      counts = *shared;
      return hypothesis;
    };
    vocalframe::testing::ModelRunCounts wholeRuns, cutRuns;
    const auto whole = decode(false, wholeRuns);
    const auto cut = decode(true, cutRuns);
    ASSERT_GE(whole.ySequence.size(), 10u);
    EXPECT_EQ(cut.ySequence, whole.ySequence);
    EXPECT_EQ(cut.timestamps, whole.timestamps);
    EXPECT_THAT(cut.tokenConfidences, Pointwise(FloatNear(1e-5f), whole.tokenConfidences));

    // Cut, the prediction network runs once to prime the state and once per token.
    EXPECT_EQ(cutRuns.whole, 0);
    EXPECT_EQ(cutRuns.independent, static_cast<int64_t>(cut.ySequence.size()) + 1);
    EXPECT_EQ(wholeRuns.whole, cutRuns.independent + cutRuns.dependent);
  }
}

TEST_F(OnnxGraphSplitTest, NoCutWhereAPartWouldBeEmptyOrTheGraphIsNoFile) {
  writeDoubler(folder / "doubler.onnx");
  auto doubler = runtime->loadModel(folder / "doubler.onnx", {});
  EXPECT_FALSE(doubler->splitAlong("x")) << "nothing is computed without the input";
  writePublishedRecogniser(folder, 4);
  auto graph = runtime->loadModel(folder / "decoder_joint-model.onnx", {});
  EXPECT_FALSE(graph->splitAlong("encoder")) << "no input of that name";
  auto parts = graph->splitAlong("encoder_outputs");
  ASSERT_TRUE(parts);
  EXPECT_FALSE(parts->independent->splitAlong("targets")) << "a part is made from memory, not a file";
}

TEST(OnnxGraphSplit, ReadsWeightsBesideTheModelOnlyFromItsOwnFolder) {
  struct Case {
    const char* location;
    bool read;
  };
  const auto folder = tavrin::testsupport::processSandbox() / "external";
  std::filesystem::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "w.data") << "0123456789abcdef";
  std::ofstream(folder / "outside.data") << "0123456789abcdef";
  for (const Case& c : {Case{"w.data", true}, Case{"../outside.data", false}, Case{"/etc/hostname", false},
                        Case{"missing.data", false}}) {
    onnxgraph::Graph g;
    g.externalTensor("w", onnxgraph::kFloat, {2}, c.location, 4, 8);
    EXPECT_EQ(inlineExternalData(g.model, folder / "inner" / "m.onnx"), c.read) << c.location;
    if (c.read) {
      EXPECT_EQ(g.model.graph().initializer(0).raw_data(), "456789ab");
    }
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
