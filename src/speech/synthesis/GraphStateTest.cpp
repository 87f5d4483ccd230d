#include "speech/synthesis/GraphState.h"

#include <gtest/gtest.h>

#include <optional>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SynthesisArrays.h"

namespace vocalframe::synthesis {
namespace {

using foundation::TensorElementType;

// A graph whose state "state_0" of `shape` is its input plus 1 (its output declared
// `outputShape`, by default the same, and given `extraLength` more values on the last
// axis), and whose "state_1" counts calls.
foundation::MLModel counter(foundation::FakeModelRuntime& runtime, const std::vector<int64_t>& shape,
                            std::optional<std::vector<int64_t>> outputShape = std::nullopt,
                            int64_t extraLength = 0) {
  constexpr auto f32 = TensorElementType::float32;
  constexpr auto i64 = TensorElementType::int64;
  runtime.addModel("counter.onnx",
                   {{{"state_0", f32, shape}, {"state_1", i64, {1}}},
                    {{"out_state_0", f32, outputShape.value_or(shape)}, {"out_state_1", i64, {1}}},
                    [extraLength](std::span<const foundation::TensorInput> in,
                                  std::span<const foundation::TensorOutput> out) {
                      const auto count = static_cast<std::size_t>(in[0].byteCount / sizeof(float));
                      float* next = static_cast<float*>(out[0].data);
                      if (out[0].allocated) {
                        std::vector<int64_t> made = in[0].shape;
                        made.back() += extraLength;
                        *out[0].allocated = foundation::allocateTensor(f32, made);
                        next = out[0].allocated->as<float>();
                      }
                      for (std::size_t i = 0; i < count; ++i)
                        next[i] = static_cast<const float*>(in[0].data)[i] + 1;
                      *static_cast<int64_t*>(out[1].data) = *static_cast<const int64_t*>(in[1].data) + 1;
                    }});
  return foundation::MLModel(runtime.loadModel("counter.onnx", {}));
}

// Free lengths start at one; fixed ones stay as declared, a length of 0 included (the
// published text model's "current_end", the 1×1 convolutions' "previous").
TEST(GraphStateTest, StartsAsZerosOfTheDeclaredShapesWithFreeLengthsOfOne) {
  struct Case {
    std::vector<int64_t> declared;
    std::vector<int64_t> start;
  };
  const Case cases[] = {{{1, -1, 4}, {1, 1, 4}}, {{0}, {0}}, {{1, 2, 0}, {1, 2, 0}}, {{-1, 0}, {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(foundation::shapeText(c.declared));
    foundation::FakeModelRuntime runtime;
    foundation::MLModel model = counter(runtime, c.declared);
    GraphState state(model);
    EXPECT_EQ(state.size(), 2U);
    EXPECT_EQ(state.array("state_0").shape(), c.start);
    const auto values = static_cast<std::size_t>(state.array("state_0").count());
    EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), values),
              std::vector<float>(values, 0.0f));
    EXPECT_EQ(state.array("state_1").dataType(), foundation::MultiArrayDataType::int64);
    state.run(model, {}, "counter");
    state.run(model, {}, "counter");
    EXPECT_EQ(state.array("state_0").shape(), c.start);
    EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), values),
              std::vector<float>(values, 2.0f));
    EXPECT_EQ(state.array("state_1").data<int64_t>()[0], 2);
  }
}

// The exporter slices a state's last frames under a free axis: the output's declared
// length is free though its input's is fixed. What comes back must still fit the input.
TEST(GraphStateTest, AnOutputOfAFreeLengthMustComeBackAtItsInputsFixedLength) {
  foundation::FakeModelRuntime runtime;
  foundation::MLModel fits = counter(runtime, {1, 2, 3}, std::vector<int64_t>{1, 2, -1});
  GraphState state(fits);
  state.run(fits, {}, "mimi_decoder");
  state.run(fits, {}, "mimi_decoder");
  EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(state.array("state_0"), 6),
            std::vector<float>(6, 2.0f));

  foundation::FakeModelRuntime longer;
  foundation::MLModel grows = counter(longer, {1, 2, 3}, std::vector<int64_t>{1, 2, -1}, 1);
  GraphState first(grows);
  try {
    first.run(grows, {}, "mimi_decoder");
    ADD_FAILURE() << "a state of another length was taken";
  } catch (const PocketTTSException& error) {
    EXPECT_EQ(error.code(), PocketTTSError::contractMismatch);
    EXPECT_EQ(
        error.message(),
        "mimi_decoder: state output \"out_state_0\" came back as [1, 2, 4], but \"state_0\" takes [1, 2, 3]");
  }
  // Nothing of the failed call was taken.
  EXPECT_EQ(PocketTtsSynthesizer::floatsFromMultiArray(first.array("state_0"), 6),
            std::vector<float>(6, 0.0f));
  EXPECT_EQ(first.array("state_1").data<int64_t>()[0], 0);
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
