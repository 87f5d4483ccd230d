#include "speech/foundation/MLModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::foundation {
namespace {

constexpr auto kF32 = TensorElementType::float32;

// A fake model y = 2x over [1, 1024, 1] that also records what reached it.
class MLModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.addModel("doubler.onnx",
                     {{{"x", kF32, {1, 1024, 1}}},
                      {{"y", kF32, {1, 1024, 1}}, {"z", kF32, {-1}}},
                      [this](std::span<const TensorInput> in, std::span<const TensorOutput> out) {
                        const auto* x = static_cast<const float*>(in[0].data);
                        seen.assign(x, x + 1024);
                        for (const auto& output : out) {
                          if (output.name != "y") continue;
                          auto* y = static_cast<float*>(output.data);
                          for (int i = 0; i < 1024; ++i) y[i] = 2.0f * x[i];
                        }
                      }});
  }

  MLModel load() { return MLModel(runtime.loadModel("doubler.onnx", {})); }

  FakeModelRuntime runtime;
  std::vector<float> seen;
};

TEST_F(MLModelTest, PaddedArraysArePackedForTheModelAndUnpackedAfter) {
  MultiArray x = ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
  ASSERT_EQ(x.strides(), (std::vector<int64_t>{16384, 16, 1}));
  for (int i = 0; i < 1024; ++i) x.data<float>()[i * 16] = static_cast<float>(i);
  MultiArray y = ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
  MLModel model = load();
  PredictionOptions options;
  options.outputBackings.emplace("y", y);
  options.outputBackings.emplace("z", ANEOptimizer::createAlignedArray({3}, MultiArrayDataType::float32));
  auto result = model.prediction(ZeroCopyFeatureProvider({{"x", x}}), options);

  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(seen[i], static_cast<float>(i)) << i;
    ASSERT_EQ(y.data<float>()[i * 16], 2.0f * static_cast<float>(i)) << i;
  }
  EXPECT_EQ(result.featureValue("y")->dataPointer(), y.dataPointer());
}

TEST_F(MLModelTest, CallFaultsAreTypedErrors) {
  MLModel model = load();
  MultiArray x = ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
  MultiArray z = ANEOptimizer::createAlignedArray({3}, MultiArrayDataType::float32);
  struct Case {
    const char* what;
    std::map<std::string, MultiArray> inputs;
    std::map<std::string, MultiArray> backings;
    ModelRuntimeError expected;
  };
  const Case cases[] = {
      {"missing input", {{"w", x}}, {{"z", z}}, ModelRuntimeError::missingInput},
      {"variable output without a backing", {{"x", x}}, {}, ModelRuntimeError::shapeMismatch},
      {"backing over the input", {{"x", x}}, {{"y", x}, {"z", z}}, ModelRuntimeError::outputAliasesInput},
      {"wrong input shape",
       {{"x", ANEOptimizer::createAlignedArray({1, 1024}, MultiArrayDataType::float32)}},
       {{"z", z}},
       ModelRuntimeError::shapeMismatch},
      {"float64 input",
       {{"x", ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float64)}},
       {{"z", z}},
       ModelRuntimeError::elementTypeMismatch},
  };
  for (const Case& c : cases) {
    try {
      model.prediction(ZeroCopyFeatureProvider(c.inputs), {c.backings});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), c.expected) << c.what << ": " << error.what();
    }
  }
  EXPECT_EQ(runtime.runCount(), 0);
}

TEST_F(MLModelTest, FakeRuntimeSwitchesFailLoading) {
  runtime.refuseModel("doubler.onnx");
  try {
    load();
    ADD_FAILURE() << "a refused model loaded";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::modelRefused);
  }
  runtime.setRuntimeUnavailable(true);
  try {
    load();
    ADD_FAILURE() << "loaded without a runtime";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::runtimeUnavailable);
  }
}

}  // namespace
}  // namespace vocalframe::foundation
