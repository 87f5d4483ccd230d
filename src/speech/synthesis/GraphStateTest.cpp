#include "speech/synthesis/GraphState.h"

#include <gtest/gtest.h>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis {
namespace {

using foundation::TensorElementType;

// A graph whose state "state_0" of `shape` is its input plus 1, and whose "state_1" counts calls.
foundation::MLModel counter(foundation::FakeModelRuntime& runtime, const std::vector<int64_t>& shape) {
  constexpr auto f32 = TensorElementType::float32;
  constexpr auto i64 = TensorElementType::int64;
  runtime.addModel(
      "counter.onnx",
      {{{"state_0", f32, shape}, {"state_1", i64, {1}}},
       {{"out_state_0", f32, shape}, {"out_state_1", i64, {1}}},
       [](std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
         const auto count = static_cast<std::size_t>(in[0].byteCount / sizeof(float));
         float* next = static_cast<float*>(out[0].data);
         if (out[0].allocated) {
           *out[0].allocated = foundation::allocateTensor(f32, in[0].shape);
           next = out[0].allocated->as<float>();
         }
         for (std::size_t i = 0; i < count; ++i) next[i] = static_cast<const float*>(in[0].data)[i] + 1;
         *static_cast<int64_t*>(out[1].data) = *static_cast<const int64_t*>(in[1].data) + 1;
       }});
  return foundation::MLModel(runtime.loadModel("counter.onnx", {}));
}

TEST(GraphStateTest, StartsAsZerosOfTheDeclaredShapesWithFreeDimensionsOfOne) {
  foundation::FakeModelRuntime runtime;
  foundation::MLModel model = counter(runtime, {1, -1, 4});
  GraphState state(model);
  EXPECT_EQ(state.size(), 2U);
  EXPECT_EQ(state.array("state_0").shape(), (std::vector<int64_t>{1, 1, 4}));
  EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), 4),
            std::vector<float>(4, 0.0f));
  EXPECT_EQ(state.array("state_1").dataType(), foundation::MultiArrayDataType::int64);
  state.run(model, {}, "counter");
  state.run(model, {}, "counter");
  EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), 4),
            std::vector<float>(4, 2.0f));
  EXPECT_EQ(state.array("state_1").data<int64_t>()[0], 2);
}

TEST(GraphStateTest, FixedShapesAlternateBetweenTwoArraysWithoutCopies) {
  foundation::FakeModelRuntime runtime;
  foundation::MLModel model = counter(runtime, {2, 1000});
  GraphState state(model);
  const auto* original = state.array("state_0").dataPointer();
  state.run(model, {}, "counter");
  const auto* written = state.array("state_0").dataPointer();
  EXPECT_NE(written, original);
  state.run(model, {}, "counter");
  EXPECT_EQ(state.array("state_0").dataPointer(), original);
  state.run(model, {}, "counter");
  EXPECT_EQ(state.array("state_0").dataPointer(), written);
  EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), 1), std::vector<float>{3});
}

}  // namespace
}  // namespace vocalframe::synthesis
