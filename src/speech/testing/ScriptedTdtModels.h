#pragma once
// Fake decoder and joint models for the greedy decoder's tests. The joint
// answers from a script of (token, probability, duration index) steps and
// records the frame and decoder output it saw; the decoder network records the
// tokens fed to it and makes its state observable: every step adds 1 to the
// hidden state and writes the fed token into its output. Encoder outputs made
// by `frameMarkedEncoderOutput` carry each frame's index in its first value.
// Test code only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "speech/foundation/ANEOptimizer.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/MLModel.h"

namespace vocalframe::testing {

struct JointStep {
  int token = 0;
  float probability = 1.0f;
  int durationIndex = 1;
};

class ScriptedTdtModels {
 public:
  // Called when the script is used up: the answer for the frame seen and the
  // token whose decoder output the joint got.
  using Fallback = std::function<JointStep(int frame, int decoderMark)>;

  ScriptedTdtModels() {
    using foundation::TensorElementType;
    constexpr auto f32 = TensorElementType::float32;
    constexpr auto i32 = TensorElementType::int32;
    runtime.addModel(
        "Decoder.onnx",
        {{{"targets", i32, {1, 1}},
          {"target_length", i32, {1}},
          {"h_in", f32, {2, 1, 640}},
          {"c_in", f32, {2, 1, 640}}},
         {{"decoder", f32, {1, 640, 1}}, {"h_out", f32, {2, 1, 640}}, {"c_out", f32, {2, 1, 640}}},
         [this](auto in, auto out) { runDecoder(in, out); }});
    runtime.addModel(
        "JointDecision.onnx",
        {{{"encoder_step", f32, {1, 1024, 1}}, {"decoder_step", f32, {1, 640, 1}}},
         {{"token_id", i32, {1, 1, 1}}, {"token_prob", f32, {1, 1, 1}}, {"duration", i32, {1, 1, 1}}},
         [this](auto in, auto out) { runJoint(in, out); }});
    decoder = std::make_shared<foundation::MLModel>(runtime.loadModel("Decoder.onnx", {}));
    joint = std::make_shared<foundation::MLModel>(runtime.loadModel("JointDecision.onnx", {}));
  }

  void script(std::vector<JointStep> steps) { answers.assign(steps.begin(), steps.end()); }

  foundation::FakeModelRuntime runtime;
  std::shared_ptr<foundation::MLModel> decoder;
  std::shared_ptr<foundation::MLModel> joint;
  std::deque<JointStep> answers;
  Fallback fallback = [](int, int) { return JointStep{8192, 1.0f, 4}; };
  std::vector<int> fedTokens;
  std::vector<int> jointFrames;
  std::vector<int> jointDecoderMarks;

 private:
  void runDecoder(std::span<const foundation::TensorInput> in,
                  std::span<const foundation::TensorOutput> out) {
    const int token = static_cast<const int32_t*>(in[0].data)[0];
    fedTokens.push_back(token);
    for (const auto& output : out) {
      auto* values = static_cast<float*>(output.data);
      const std::size_t count = output.byteCount / sizeof(float);
      if (output.name == "decoder") std::fill(values, values + count, static_cast<float>(token));
      if (output.name == "h_out") {
        const auto* hidden = static_cast<const float*>(in[2].data);
        for (std::size_t i = 0; i < count; ++i) values[i] = hidden[i] + 1.0f;
      }
      if (output.name == "c_out") {
        const auto* cell = static_cast<const float*>(in[3].data);
        for (std::size_t i = 0; i < count; ++i) values[i] = cell[i] * 0.5f + static_cast<float>(token);
      }
    }
  }

  void runJoint(std::span<const foundation::TensorInput> in, std::span<const foundation::TensorOutput> out) {
    const int frame = static_cast<int>(static_cast<const float*>(in[0].data)[0]);
    const int mark = static_cast<int>(static_cast<const float*>(in[1].data)[0]);
    jointFrames.push_back(frame);
    jointDecoderMarks.push_back(mark);
    JointStep step;
    if (answers.empty()) {
      step = fallback(frame, mark);
    } else {
      step = answers.front();
      answers.pop_front();
    }
    for (const auto& output : out) {
      if (output.name == "token_id") static_cast<int32_t*>(output.data)[0] = step.token;
      if (output.name == "token_prob") static_cast<float*>(output.data)[0] = step.probability;
      if (output.name == "duration") static_cast<int32_t*>(output.data)[0] = step.durationIndex;
    }
  }
};

// [1, 1024, frames] whose frame t holds t in its first value and 0.5 elsewhere.
inline foundation::MultiArray frameMarkedEncoderOutput(int frames) {
  auto array = foundation::ANEOptimizer::createAlignedArray({1, 1024, frames},
                                                            foundation::MultiArrayDataType::float32);
  for (int h = 0; h < 1024; ++h) {
    for (int t = 0; t < frames; ++t) {
      array.data<float>()[h * array.strides()[1] + t * array.strides()[2]] =
          h == 0 ? static_cast<float>(t) : 0.5f;
    }
  }
  return array;
}

}  // namespace vocalframe::testing
