#include "speech/asr/DecoderJointAdapter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speech/foundation/FakeModelRuntime.h"

namespace vocalframe::asr {
namespace {

using foundation::FakeModelRuntime;
using foundation::MultiArray;
using foundation::MultiArrayDataType;
using foundation::TensorElementType;

constexpr int kTokenLogits = 4;  // three tokens and the blank
constexpr int64_t kUnits = 640;

MultiArray dense(const std::vector<int64_t>& shape, MultiArrayDataType type) {
  int64_t count = 1;
  for (int64_t d : shape) count *= d;
  const std::size_t size = static_cast<std::size_t>(count) * foundation::elementSize(type);
  std::shared_ptr<std::byte> block(new std::byte[size](), std::default_delete<std::byte[]>());
  return MultiArray(block, block.get(), size, type, shape, foundation::denseStrides(shape));
}

// What the graph was last run on.
struct Seen {
  int token = -1;
  float state1 = -1;
  float state2 = -1;
};

// A decoder-and-joint graph whose states count: s1' = s1 + token, s2' = s2 + 1.
// Token logit (int) encoder[0] is 2, the others 0; duration logit s2 mod 5 is 1.
FakeModelRuntime::FakeModel decoderJoint(Seen& seen) {
  constexpr auto f32 = TensorElementType::float32;
  constexpr auto i32 = TensorElementType::int32;
  const std::vector<int64_t> state = {2, 1, kUnits};
  return {{{"encoder_outputs", f32, {1, 1024, 1}},
           {"targets", i32, {1, 1}},
           {"target_length", i32, {1}},
           {"input_states_1", f32, state},
           {"input_states_2", f32, state}},
          {{"outputs", f32, {1, 1, 1, kTokenLogits + 5}},
           {"prednet_lengths", i32, {1}},
           {"output_states_1", f32, state},
           {"output_states_2", f32, state}},
          [&seen](auto in, auto out) {
            const float encoder = static_cast<const float*>(in[0].data)[0];
            const int token = static_cast<const int32_t*>(in[1].data)[0];
            const auto* s1 = static_cast<const float*>(in[3].data);
            const auto* s2 = static_cast<const float*>(in[4].data);
            seen = {token, s1[0], s2[0]};
            auto* logits = static_cast<float*>(out[0].data);
            std::fill(logits, logits + kTokenLogits + 5, 0.0f);
            logits[static_cast<int>(encoder)] = 2.0f;
            logits[kTokenLogits + static_cast<int>(s2[0]) % 5] = 1.0f;
            for (int64_t i = 0; i < 2 * kUnits; ++i) {
              static_cast<float*>(out[2].data)[i] = s1[i] + static_cast<float>(token);
              static_cast<float*>(out[3].data)[i] = s2[i] + 1.0f;
            }
          }};
}

class DecoderJointAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.addModel("decoder_joint-model.onnx", decoderJoint(seen));
    models = adaptDecoderJoint(
        std::make_shared<foundation::MLModel>(runtime.loadModel("decoder_joint-model.onnx", {})),
        kTokenLogits, 5);
  }

  struct State {
    MultiArray h = dense({2, 1, kUnits}, MultiArrayDataType::float32);
    MultiArray c = dense({2, 1, kUnits}, MultiArrayDataType::float32);
  };

  // One decoder step on `state`, which then holds the step's result.
  MultiArray step(State& state, int token) {
    auto targets = dense({1, 1}, MultiArrayDataType::int32);
    targets.data<int32_t>()[0] = token;
    auto length = dense({1}, MultiArrayDataType::int32);
    length.data<int32_t>()[0] = 1;
    State next;
    foundation::PredictionOptions options;
    options.outputBackings = {{"h_out", next.h}, {"c_out", next.c}};
    const auto output = models.decoder->prediction(
        foundation::ZeroCopyFeatureProvider(
            {{"targets", targets}, {"target_length", length}, {"h_in", state.h}, {"c_in", state.c}}),
        options);
    state = next;
    return *output.featureValue("decoder");
  }

  foundation::ZeroCopyFeatureProvider join(const MultiArray& decoderStep, float encoderValue) {
    auto encoder = dense({1, 1024, 1}, MultiArrayDataType::float32);
    std::fill(encoder.data<float>(), encoder.data<float>() + 1024, encoderValue);
    return models.joint->prediction(
        foundation::ZeroCopyFeatureProvider({{"encoder_step", encoder}, {"decoder_step", decoderStep}}));
  }

  FakeModelRuntime runtime;
  Seen seen;
  DecoderJointModels models;
};

TEST_F(DecoderJointAdapterTest, JointDecidesOnTheTokenAndStateTheStepWasFed) {
  State state;
  const auto first = step(state, 1);
  EXPECT_EQ(state.h.data<float>()[0], 1.0f);  // the step's result is the state's now
  EXPECT_EQ(state.c.data<float>()[0], 1.0f);
  const auto decision = join(first, 2.0f);
  EXPECT_EQ(seen.token, 1);
  EXPECT_EQ(seen.state1, 0.0f);
  EXPECT_EQ(seen.state2, 0.0f);
  EXPECT_EQ(decision.featureValue("token_id")->data<int32_t>()[0], 2);
  EXPECT_NEAR(decision.featureValue("token_prob")->data<float>()[0], std::exp(2.0f) / (std::exp(2.0f) + 3.0f),
              1e-6f);
  EXPECT_EQ(decision.featureValue("duration")->data<int32_t>()[0], 0);

  const auto second = step(state, 2);
  const auto later = join(second, 3.0f);
  EXPECT_EQ(seen.token, 2);
  EXPECT_EQ(seen.state1, 1.0f);
  EXPECT_EQ(later.featureValue("token_id")->data<int32_t>()[0], 3);
  EXPECT_EQ(later.featureValue("duration")->data<int32_t>()[0], 1);
}

TEST_F(DecoderJointAdapterTest, AStatesStepStaysJoinableWhileAnotherStateStepsOn) {
  // Both states start alike, so their first steps are one and the same.
  State waiting;
  State busy;
  const auto kept = step(waiting, 2);
  for (int i = 0; i < 200; ++i) step(busy, 2);
  join(kept, 0.0f);
  EXPECT_EQ(seen.token, 2);
  EXPECT_EQ(seen.state1, 0.0f);
  EXPECT_EQ(seen.state2, 0.0f);
}

}  // namespace
}  // namespace vocalframe::asr
