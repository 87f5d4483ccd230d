#include "speech/synthesis/ModelSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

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

TEST(ModelStepsTest, PrefillFeedsTheVoiceRowsThenTheTextIntoAFreshCache) {
  Models models;
  MLModel condStep = models.load("cond_step.onnx");
  std::vector<float> prompt(2 * 1024, 0.0f);
  prompt[0] = 1;
  prompt[1024] = 2;
  const std::vector<float> first(1024, 3.0f);
  const std::vector<float> second(1024, 4.0f);
  KVCacheState cache;
  prefillKVCache(prompt, 2, {first, second}, condStep, cache);
  EXPECT_EQ(models.fakes.log().conditioningFirstValues, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(cache.position(), 4.0f);
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(cache.caches()[5].data<float>()[slot * 16 * 64], static_cast<float>(slot + 1)) << slot;

  // The next chunk starts from an empty cache again, and nothing to feed calls nothing.
  prefillKVCache({}, 0, {}, condStep, cache);
  EXPECT_EQ(cache.position(), 0.0f);
  EXPECT_EQ(cache.caches()[0].data<float>()[0], 0.0f);
  EXPECT_EQ(models.fakes.log().conditioningFirstValues.size(), 4U);
}

TEST(ModelStepsTest, CachesAlternateBetweenTwoSetsOfArraysWithoutCopies) {
  Models models;
  MLModel condStep = models.load("cond_step.onnx");
  KVCacheState cache;
  const auto* original = cache.caches()[0].dataPointer();
  const auto conditioning = makeConditioningArray(std::vector<float>(1024, 1.0f), 0, 1024);
  runCondStep(conditioning, cache, condStep);
  const auto* written = cache.caches()[0].dataPointer();
  EXPECT_NE(written, original);
  runCondStep(conditioning, cache, condStep);
  EXPECT_EQ(cache.caches()[0].dataPointer(), original);
  runCondStep(conditioning, cache, condStep);
  EXPECT_EQ(cache.caches()[0].dataPointer(), written);
  EXPECT_EQ(cache.position(), 3.0f);
}

TEST(ModelStepsTest, FlowLMStepGivesTheTransformerOutputAndTheLogit) {
  FakeSynthesisScript script;
  script.eosLogit = [](int step) { return step == 0 ? -4.0f : 1.5f; };
  Models models(script);
  MLModel flowlm = models.load("flowlm_step.onnx");
  KVCacheState cache;
  const auto start =
      makeFloatArray({1, 1, 32}, std::vector<float>(32, std::numeric_limits<float>::quiet_NaN()));
  const auto bos = makeFloatArray({32});
  FlowLMStepResult step = runFlowLMStep(start, bos, cache, flowlm);
  EXPECT_EQ(step.eosLogit, -4.0f);
  step = runFlowLMStep(makeFloatArray({1, 1, 32}), bos, cache, flowlm);
  EXPECT_EQ(step.eosLogit, 1.5f);
  EXPECT_EQ(floatsFromMultiArray(step.transformerOutput, 1024), std::vector<float>(1024, 1.0f));
  EXPECT_EQ(cache.position(), 2.0f);
}

TEST(ModelStepsTest, MissingOutputsNameWhatIsMissing) {
  struct Case {
    std::string omitted;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"var_1702", "cond_step.onnx", "Missing cond_step position output: var_1702"},
      {"new_cache_9_internal_tensor_assign_2", "cond_step.onnx",
       "Missing cond_step cache output: new_cache_9_internal_tensor_assign_2"},
      {"input", "flowlm_step.onnx", "Missing flowlm_step transformer output"},
      {"var_2582", "flowlm_step.onnx", "Missing flowlm_step EOS logit"},
      {"var_2553", "flowlm_step.onnx", "Missing flowlm_step position output: var_2553"},
      {"velocity", "flow_decoder.onnx", "Missing flow decoder velocity output"},
  };
  for (const Case& c : cases) {
    FakeSynthesisScript script;
    script.omittedOutputs = {c.omitted};
    Models models(script);
    MLModel model = models.load(c.file.c_str());
    KVCacheState cache;
    const std::string message = failureMessage([&] {
      if (c.file == "cond_step.onnx") {
        runCondStep(makeConditioningArray(std::vector<float>(1024), 0, 1024), cache, model);
      } else if (c.file == "flowlm_step.onnx") {
        runFlowLMStep(makeFloatArray({1, 1, 32}), makeFloatArray({32}), cache, model);
      } else {
        SeededGenerator generator(1);
        flowDecode(makeFloatArray({1, 1, 1024}), 8, model, generator, 0.7f);
      }
    });
    EXPECT_EQ(message, c.message) << c.omitted;
    if (c.omitted == "var_1702") {
      // Layers before the missing one were already replaced.
      EXPECT_EQ(cache.positions()[2].data<float>()[0], 1.0f);
      EXPECT_EQ(cache.positions()[3].data<float>()[0], 0.0f);
    }
  }
}

TEST(ModelStepsTest, FlowDecodeIntegratesFromSeededNoiseInEulerSteps) {
  FakeSynthesisScript script;
  script.velocity = 0.5f;
  Models models(script);
  MLModel flowDecoder = models.load("flow_decoder.onnx");
  const auto transformer = makeFloatArray({1, 1, 1024});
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

}  // namespace
}  // namespace vocalframe::synthesis::PocketTtsSynthesizer
