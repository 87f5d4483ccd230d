#include "speech/foundation/MLModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"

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
                          if (output.name == "z" && output.allocated != nullptr) {
                            // As long as the first input value says, or of a wrong type when it is negative.
                            const auto length = static_cast<int64_t>(std::abs(x[0]));
                            *output.allocated =
                                allocateTensor(x[0] < 0 ? TensorElementType::int32 : kF32, {length});
                            for (int64_t i = 0; i < length; ++i)
                              output.allocated->as<float>()[i] = static_cast<float>(i);
                          }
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

TEST_F(MLModelTest, AFreeOutputWithoutABackingIsAllocatedByTheRuntime) {
  MLModel model = load();
  for (float length : {0.0f, 1.0f, 5.0f}) {
    MultiArray x = ANEOptimizer::createAlignedArray({1, 1024, 1}, MultiArrayDataType::float32);
    std::fill_n(x.data<float>(), x.spanBytes() / sizeof(float), 0.0f);  // the block comes uncleared
    x.data<float>()[0] = length;
    auto result = model.prediction(ZeroCopyFeatureProvider({{"x", x}}));
    const auto z = result.featureValue("z");
    ASSERT_TRUE(z.has_value());
    ASSERT_EQ(z->shape(), (std::vector<int64_t>{static_cast<int64_t>(length)})) << length;
    EXPECT_EQ(z->dataType(), MultiArrayDataType::float32);
    for (int64_t i = 0; i < z->count(); ++i) EXPECT_EQ(z->data<float>()[i], static_cast<float>(i));
    // The fixed output without a backing is still made here, and written.
    EXPECT_EQ(result.featureValue("y")->data<float>()[0], 2.0f * length);
  }
}

TEST_F(MLModelTest, RuntimeAllocatedOutputsAreChecked) {
  auto loaded = runtime.loadModel("doubler.onnx", {});
  std::vector<float> x(1024, 2.0f);
  std::vector<float> y(1024);
  AllocatedTensor z;
  const TensorInput input{"x", kF32, {1, 1024, 1}, x.data(), x.size() * sizeof(float)};
  struct Case {
    const char* what;
    TensorOutput output;
    ModelRuntimeError expected;
  };
  const Case cases[] = {
      {"allocation of the wrong type", TensorOutput::allocatedBy("z", TensorElementType::int32, z),
       ModelRuntimeError::elementTypeMismatch},
      {"allocation with a buffer too",
       {"z", kF32, {}, y.data(), 0, &z},
       ModelRuntimeError::bufferSizeMismatch},
      {"allocation with a shape", {"z", kF32, {3}, nullptr, 0, &z}, ModelRuntimeError::bufferSizeMismatch},
      {"allocation of an unknown output", TensorOutput::allocatedBy("w", kF32, z),
       ModelRuntimeError::unknownOutput},
  };
  for (const Case& c : cases) {
    try {
      loaded->run({&input, 1}, {&c.output, 1});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ModelRuntimeException& error) {
      EXPECT_EQ(error.code(), c.expected) << c.what << ": " << error.what();
    }
  }
  AllocatedTensor other;
  const TensorOutput twice[] = {TensorOutput::allocatedBy("z", kF32, z),
                                TensorOutput::allocatedBy("y", kF32, z)};
  EXPECT_THROW(loaded->run({&input, 1}, twice), ModelRuntimeException);
  EXPECT_EQ(runtime.runCount(), 0);

  // What the model makes is checked against its declaration after the call.
  x[0] = -2.0f;
  const TensorOutput asked = TensorOutput::allocatedBy("z", kF32, other);
  try {
    loaded->run({&input, 1}, {&asked, 1});
    ADD_FAILURE() << "an allocation of the wrong type came back";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::predictionFailed) << error.what();
  }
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

// The outputs of every prediction are held to what they mean before a caller sees them: a NaN
// read by a greedy choice or a threshold would otherwise pass for an ordinary answer.
TEST(MLModelOutputTest, EveryOutputIsHeldToItsMeaning) {
  // "s" gives the two rows of five "x" holds; "h" those of "y" as half floats.
  FakeModelRuntime runtime;
  runtime.addModel("scores.onnx", {{{"x", kF32, {2, 5}}, {"y", kF32, {2, 5}}},
                                   {{"s", kF32, {2, 5}}, {"h", TensorElementType::float16, {2, 5}}},
                                   [](std::span<const TensorInput> in, std::span<const TensorOutput> out) {
                                     const auto* x = static_cast<const float*>(in[0].data);
                                     const auto* y = static_cast<const float*>(in[1].data);
                                     for (int i = 0; i < 10; ++i) {
                                       static_cast<float*>(out[0].data)[i] = x[i];
                                       static_cast<std::uint16_t*>(out[1].data)[i] = floatToHalf(y[i]);
                                     }
                                   }});
  const auto rows = [](const std::vector<float>& values) {
    MultiArray array = zeroedDenseArray({2, 5}, MultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), array.data<float>());
    return array;
  };
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> fine = {0.5f, 0.25f, 0.0f, 1.0f, 0.125f, 0.5f, 0.25f, 0.0f, 1.0f, 0.125f};
  const auto with = [&](std::initializer_list<std::pair<int, float>> changes) {
    std::vector<float> values = fine;
    for (const auto& [at, value] : changes) values[static_cast<std::size_t>(at)] = value;
    return values;
  };
  const std::string notFinite = "scores: output \"s\" holds a NaN or an infinity";
  const struct Case {
    const char* name;
    std::vector<float> values;
    OutputMeaning meaning;  // of "s"; "h" holds values
    std::string fault;      // empty: none
  } cases[] = {
      {"values as given", fine, OutputKind::values, ""},
      {"NaN at index 0", with({{0, kNaN}}), OutputKind::values, notFinite},
      {"-inf among values", with({{7, -kInf}}), OutputKind::values, notFinite},
      {"+inf in a logit", with({{3, kInf}}), OutputKind::logits, notFinite},
      {"NaN in a logit", with({{9, kNaN}}), OutputKind::logits, notFinite},
      {"-inf in a logit: never", with({{0, -kInf}, {1, -kInf}, {9, -kInf}}), OutputKind::logits, ""},
      {"a row of -inf", with({{5, -kInf}, {6, -kInf}, {7, -kInf}, {8, -kInf}, {9, -kInf}}),
       OutputKind::logits, "scores: output \"s\" has a row with no finite value"},
      {"a choice of -inf in a row of two",
       with({{3, -kInf}, {4, -kInf}}),
       {OutputKind::logits, {3, 2}},
       "scores: output \"s\" has a row with no finite value"},
      {"the other choice of -inf",
       with({{0, -kInf}, {1, -kInf}, {2, -kInf}}),
       {OutputKind::logits, {3}},
       "scores: output \"s\" has a row with no finite value"},
      {"probabilities", fine, OutputKind::probabilities, ""},
      {"a probability above 1", with({{4, 1.5f}}), OutputKind::probabilities,
       "scores: output \"s\" holds a probability outside [0, 1]"},
      {"a probability below 0", with({{4, -0.01f}}), OutputKind::probabilities,
       "scores: output \"s\" holds a probability outside [0, 1]"},
      {"a NaN probability", with({{4, kNaN}}), OutputKind::probabilities, notFinite},
      {"a NaN state", with({{2, kNaN}}), OutputKind::state, ""},
      {"a NaN screened by its reader", with({{2, kNaN}}), OutputKind::screened, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MLModel model(runtime.loadModel("scores.onnx", {}), {.model = "scores"});
    model.expectOutputs({{"s", c.meaning}},
                        [](const std::string& fault) { throw std::invalid_argument("typed: " + fault); });
    try {
      model.prediction(ZeroCopyFeatureProvider({{"x", rows(c.values)}, {"y", rows(fine)}}));
      EXPECT_EQ(c.fault, "");
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "typed: " + c.fault);
    }
  }
  // Half floats are checked as well; without a reader's error, the fault is the runtime's;
  // what lies in the padding of a caller's array is no value of the output.
  MLModel plain(runtime.loadModel("scores.onnx", {}));
  try {
    plain.prediction(ZeroCopyFeatureProvider({{"x", rows(fine)}, {"y", rows(with({{4, kInf}}))}}));
    ADD_FAILURE() << "+inf passed";
  } catch (const ModelRuntimeException& error) {
    EXPECT_EQ(error.code(), ModelRuntimeError::predictionFailed);
    EXPECT_EQ(error.detail(), "model: output \"h\" holds a NaN or an infinity");
  }
  MultiArray padded = ANEOptimizer::createAlignedArray({2, 5}, MultiArrayDataType::float32);
  std::fill_n(padded.data<float>(), padded.spanBytes() / sizeof(float), kNaN);
  PredictionOptions options;
  options.outputBackings.emplace("s", padded);
  EXPECT_NO_THROW(plain.prediction(ZeroCopyFeatureProvider({{"x", rows(fine)}, {"y", rows(fine)}}), options));
}

// Integers are held to what they count or index at their full width, whatever their element
// type: a count within the frames it counts and as its input gives it (or, where the model's
// versions count otherwise, within what they give), an index within what it indexes, a float
// one a finite number.
TEST(MLModelOutputTest, IntegersAreHeldToWhatTheyCountOrIndex) {
  // "frames" holds 5 frames; "length" and "id" give what the case sets.
  int64_t length = 0;
  float id = 0;
  FakeModelRuntime runtime;
  runtime.addModel(
      "counted.onnx",
      {{{"n", TensorElementType::int64, {1}}},
       {{"frames", kF32, {1, 2, 5}}, {"length", TensorElementType::int64, {1}}, {"id", kF32, {1}}},
       [&](auto, std::span<const TensorOutput> out) {
         static_cast<int64_t*>(out[1].data)[0] = length;
         static_cast<float*>(out[2].data)[0] = id;
       }});
  const struct Case {
    const char* name;
    int64_t length;
    float id;
    std::string fault;                 // empty: none
    std::optional<int64_t> spare = 0;  // what the count rule spares past ceil(7 / 2)
  } cases[] = {
      {"as counted: ceil(7 / 2)", 4, 2, ""},
      {"below 0", -1, 2, "counted: output \"length\" holds the count -1, below 0"},
      {"past the frames", 6, 2,
       "counted: output \"length\" counts 6 frames, past the 5 that output \"frames\" holds"},
      {"2^32 + 4, which 32 bits would hold as 4", (int64_t{1} << 32) + 4, 2,
       "counted: output \"length\" counts 4294967300 frames, past the 5 that output \"frames\" holds"},
      {"not as its input gives it", 3, 2,
       "counted: output \"length\" counts 3 frames where its input \"n\" of 7 gives 4"},
      {"one more, which no version counts", 5, 2,
       "counted: output \"length\" counts 5 frames where its input \"n\" of 7 gives 4"},
      {"one more, as another version counts", 5, 2, "", 1},
      {"one short, where another version counts one more", 3, 2,
       "counted: output \"length\" counts 3 frames where its input \"n\" of 7 gives 4 or 5", 1},
      {"past the frames, where another version counts one more", 6, 2,
       "counted: output \"length\" counts 6 frames, past the 5 that output \"frames\" holds", 1},
      {"any count the frames hold, where the versions are not known", 5, 2, "", std::nullopt},
      {"one short, where the versions are not known", 3, 2,
       "counted: output \"length\" counts 3 frames where its input \"n\" of 7 gives at least 4",
       std::nullopt},
      {"an index as a float", 4, 2.0f, ""},
      {"an index past what it indexes", 4, 3, "counted: output \"id\" holds the index 3, outside [0, 3)"},
      {"a NaN index", 4, std::numeric_limits<float>::quiet_NaN(),
       "counted: output \"id\" holds a value that is no whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    length = c.length;
    id = c.id;
    MLModel model(runtime.loadModel("counted.onnx", {}), {.model = "counted"});
    model.expectOutputs({{"length", OutputMeaning::countOf({"frames", 2, "n", 2, Rounding::up, c.spare})},
                         {"id", OutputMeaning::indexBelow(3)}},
                        [](const std::string& fault) { throw std::invalid_argument("typed: " + fault); });
    MultiArray n = zeroedDenseArray({1}, MultiArrayDataType::int64);
    n.data<int64_t>()[0] = 7;
    try {
      model.prediction(ZeroCopyFeatureProvider({{"n", n}}));
      EXPECT_EQ(c.fault, "");
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "typed: " + c.fault);
    }
  }
}

}  // namespace
}  // namespace vocalframe::foundation
