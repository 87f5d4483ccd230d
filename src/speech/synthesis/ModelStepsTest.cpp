#include "speech/synthesis/ModelSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "speech/foundation/Float16.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SynthesisArrays.h"
#include "speech/testing/FakeSynthesisModels.h"

namespace vocalframe::synthesis::PocketTtsSynthesizer {
namespace {

using foundation::MLModel;
using testing::FakeSynthesisModels;
using testing::FakeSynthesisScript;

struct Models {
  explicit Models(FakeSynthesisScript script = {}) : fakes(runtime, "repo", std::move(script)) {}

  MLModel load(const char* file) {
    return MLModel(runtime.loadModel(std::filesystem::path("repo") / file, {}));
  }

  foundation::FakeModelRuntime runtime;
  FakeSynthesisModels fakes;
};

std::string failureMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::processingFailed);
    return error.message();
  }
  return "no failure";
}

TEST(ModelStepsTest, TextConditionerEmbedsTheTokenIds) {
  Models models;
  MLModel conditioner = models.load("onnx/text_conditioner.onnx");
  const foundation::MultiArray embeddings = conditionText({5, 7}, conditioner);
  EXPECT_EQ(embeddings.shape(), (std::vector<int64_t>{1, 2, 1024}));
  EXPECT_EQ(floatsFromMultiArray(embeddings, 2048)[1024], 7.0f);
  EXPECT_EQ(models.fakes.log().tokenIds, (std::vector<int64_t>{5, 7}));
}

TEST(ModelStepsTest, PrefillFeedsTheVoiceRowsThenTheText) {
  Models models;
  MLModel flowLmMain = models.load("onnx/flow_lm_main.onnx");
  std::vector<float> prompt(2 * 1024, 0.0f);
  prompt[0] = 1;
  prompt[1024] = 2;
  std::vector<float> text(2 * 1024, 3.0f);
  text[1024] = 4;
  GraphState state(flowLmMain);
  prefill(prompt, 2, makeFloatArray({1, 2, 1024}, text), flowLmMain, state);
  EXPECT_EQ(models.fakes.log().textRowFirstValues, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(models.fakes.log().flowLmCalls, 2);
  EXPECT_EQ(state.array("state_1").data<int64_t>()[0], 4);
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(state.array("state_0").data<float>()[slot * 16 * 64], static_cast<float>(slot + 1)) << slot;

  // Nothing to feed calls nothing.
  GraphState fresh(flowLmMain);
  prefill({}, 0, makeFloatArray({1, 0, 1024}), flowLmMain, fresh);
  EXPECT_EQ(models.fakes.log().flowLmCalls, 2);
  EXPECT_EQ(fresh.array("state_1").data<int64_t>()[0], 0);
}

TEST(ModelStepsTest, FlowLMStepGivesTheConditioningAndTheLogit) {
  FakeSynthesisScript script;
  script.eosLogit = [](int step) { return step == 0 ? -4.0f : 1.5f; };
  Models models(script);
  MLModel flowLmMain = models.load("onnx/flow_lm_main.onnx");
  GraphState state(flowLmMain);
  const auto start =
      makeFloatArray({1, 1, 32}, std::vector<float>(32, std::numeric_limits<float>::quiet_NaN()));
  FlowLMStepResult step = runFlowLMStep(start, state, flowLmMain);
  EXPECT_EQ(step.eosLogit, -4.0f);
  step = runFlowLMStep(makeFloatArray({1, 1, 32}), state, flowLmMain);
  EXPECT_EQ(step.eosLogit, 1.5f);
  EXPECT_EQ(floatsFromMultiArray(step.conditioning, 1024), std::vector<float>(1024, 1.0f));
  EXPECT_EQ(state.array("state_1").data<int64_t>()[0], 2);
}

TEST(ModelStepsTest, MissingOutputsNameWhatIsMissing) {
  struct Case {
    std::string omitted;
    std::string file;
    std::string message;
  };
  // (A graph's only output cannot be left out: the runtime gives no empty result.)
  const Case cases[] = {
      {"conditioning", "onnx/flow_lm_main.onnx", "Missing flow_lm_main conditioning"},
      {"eos_logit", "onnx/flow_lm_main.onnx", "Missing flow_lm_main EOS logit"},
      {"out_state_1", "onnx/flow_lm_main.onnx", "Missing flow_lm_main state output: out_state_1"},
  };
  for (const Case& c : cases) {
    FakeSynthesisScript script;
    script.omittedOutputs = {c.omitted};
    Models models(script);
    MLModel model = models.load(c.file.c_str());
    GraphState state(model);
    const std::string message = failureMessage([&] {
      runFlowLMStep(makeFloatArray({1, 1, 32}), state, model);
    });
    EXPECT_EQ(message, c.message) << c.omitted;
  }
}

TEST(ModelStepsTest, FlowDecodeIntegratesFromSeededNoiseInEulerSteps) {
  FakeSynthesisScript script;
  script.velocity = 0.5f;
  Models models(script);
  MLModel flowDecoder = models.load("onnx/flow_lm_flow.onnx");
  const auto transformer = makeFloatArray({1, 1024});
  SeededGenerator noiseOnly(9);
  SeededGenerator generator(9);
  const LatentFrame noise = flowDecode(transformer, 0, flowDecoder, noiseOnly, 0.7f);
  EXPECT_TRUE(models.fakes.log().flowTimes.empty());
  EXPECT_EQ(noise, gaussianNoise(generator = SeededGenerator(9), 0.7f));

  generator = SeededGenerator(9);
  const LatentFrame latent = flowDecode(transformer, 8, flowDecoder, generator, 0.7f);
  ASSERT_EQ(models.fakes.log().flowTimes.size(), 8U);
  for (int k = 0; k < 8; ++k) {
    EXPECT_FLOAT_EQ(models.fakes.log().flowTimes[static_cast<std::size_t>(k)].first,
                    0.125f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(models.fakes.log().flowTimes[static_cast<std::size_t>(k)].second,
                    0.125f * static_cast<float>(k + 1));
  }
  for (std::size_t i = 0; i < latent.size(); ++i) EXPECT_NEAR(latent[i], noise[i] + 0.5f, 1e-5f) << i;
}

TEST(ModelStepsTest, OutputsAreReadAsFloatsOnlyWhenTheyHoldEnough) {
  const std::vector<int64_t> shape{1, 3};
  std::shared_ptr<std::byte> block(new std::byte[6](), std::default_delete<std::byte[]>());
  const foundation::MultiArray half(block, block.get(), 6, foundation::MultiArrayDataType::float16, shape,
                                    foundation::denseStrides(shape));
  const float values[] = {0.5f, -2.0f, 1024.0f};
  for (int i = 0; i < 3; ++i) half.data<std::uint16_t>()[i] = foundation::floatToHalf(values[i]);
  EXPECT_EQ(floatsFromMultiArray(half, 3), std::vector<float>(values, values + 3));
  EXPECT_EQ(floatsFromMultiArray(makeFloatArray({1, 3}, values), 2), (std::vector<float>{0.5f, -2.0f}));
  EXPECT_EQ(failureMessage([&] { floatsFromMultiArray(half, 4); }), "Model output holds 3 values, 4 needed");
  std::shared_ptr<std::byte> ints(new std::byte[12](), std::default_delete<std::byte[]>());
  const foundation::MultiArray integers(ints, ints.get(), 12, foundation::MultiArrayDataType::int32, shape,
                                        foundation::denseStrides(shape));
  EXPECT_EQ(failureMessage([&] { floatsFromMultiArray(integers, 1); }), "Model output is not a float array");
}

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
