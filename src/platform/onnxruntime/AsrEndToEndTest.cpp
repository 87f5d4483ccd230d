// The recogniser on tiny models in the speech package's model format, run by
// ONNX Runtime: loading, preprocessing, encoding, the LSTM decoder's state and
// the greedy decoder, checked against closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "speech/asr/AsrManager.h"
#include "speech/asr/AsrModels.h"
#include "speech/foundation/ANEOptimizer.h"
#include "speech/testing/FakeModelHub.h"

namespace vocalframe::platform::testing {
namespace {

using asr::AsrManager;
using asr::AsrModels;
using asr::AudioSource;

constexpr int kUnits = 640;

struct LstmState {
  std::vector<float> h = std::vector<float>(2 * kUnits, 0.0f);
  std::vector<float> c = std::vector<float>(2 * kUnits, 0.0f);
};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// One step of the tiny decoder's bidirectional LSTM on token `token`, worked out by hand.
LstmState lstmStep(const LstmState& state, int token) {
  const float x = static_cast<float>(token) / 8192.0f;
  LstmState next;
  for (int d = 0; d < 2; ++d) {
    const float* h = state.h.data() + d * kUnits;
    auto gate = [&](int g, int k) {
      const std::size_t row =
          static_cast<std::size_t>(d) * 4 * kUnits + static_cast<std::size_t>(g * kUnits + k);
      float sum = kTinyDecoderW[row] * x +
                  kTinyDecoderB[static_cast<std::size_t>(d) * 8 * kUnits + g * kUnits + k] +
                  kTinyDecoderB[static_cast<std::size_t>(d) * 8 * kUnits + 4 * kUnits + g * kUnits + k];
      for (int j = 0; j < kUnits; ++j)
        sum += kTinyDecoderR[row * kUnits + static_cast<std::size_t>(j)] * h[j];
      return sum;
    };
    for (int k = 0; k < kUnits; ++k) {
      const float i = sigmoid(gate(0, k));
      const float o = sigmoid(gate(1, k));
      const float f = sigmoid(gate(2, k));
      const float candidate = std::tanh(gate(3, k));
      const float c = f * state.c[static_cast<std::size_t>(d * kUnits + k)] + i * candidate;
      next.c[static_cast<std::size_t>(d * kUnits + k)] = c;
      next.h[static_cast<std::size_t>(d * kUnits + k)] = o * std::tanh(c);
    }
  }
  return next;
}

void expectState(const asr::TdtDecoderState& state, const LstmState& expected) {
  for (int i = 0; i < 2 * kUnits; ++i) {
    ASSERT_NEAR(state.hiddenState().data<float>()[state.hiddenState().offsetOfElement(i)],
                expected.h[static_cast<std::size_t>(i)], 1e-5f)
        << i;
    ASSERT_NEAR(state.cellState().data<float>()[state.cellState().offsetOfElement(i)],
                expected.c[static_cast<std::size_t>(i)], 1e-5f)
        << i;
  }
}

// 20000 samples (16 frames): "he" at frame 2, "llo" at frame 5, "world" at frame 9.
std::vector<float> spokenFrames() {
  std::vector<float> samples(20000, 0.0f);
  for (const auto& [frame, token] : {std::pair{2, 1.0f}, std::pair{5, 2.0f}, std::pair{9, 3.0f}}) {
    const auto begin = samples.begin() + frame * 1280;
    std::fill(begin, begin + 1280, token);
  }
  return samples;
}

class AsrEndToEndTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    models = folder / AsrModels::folderName(asr::AsrModelVersion::v3);
    writeTinyRecogniser(models);
    std::ofstream(models / "parakeet_vocab.json") << R"({"1":"\u2581he","2":"llo","3":"\u2581world"})";
  }

  AsrModels load() {
    vocalframe::testing::FakeModelHub hub;
    foundation::DownloadUtils downloads(hub, [](auto) {});
    return AsrModels::load(models, {*runtime, downloads});
  }

  std::filesystem::path models;
};

TEST_F(AsrEndToEndTest, TwoDecoderStepsInARowMatchTheClosedFormLstm) {
  const AsrModels loaded = load();
  // Frame 2 holds token 1; every other frame is silence.
  auto encoder =
      foundation::ANEOptimizer::createAlignedArray({1, 1024, 8}, foundation::MultiArrayDataType::float32);
  for (int h = 0; h < 1024; ++h) {
    for (int t = 0; t < 8; ++t) {
      encoder.data<float>()[h * encoder.strides()[1] + t * encoder.strides()[2]] = t == 2 ? 1.0f : 0.0f;
    }
  }
  asr::TdtDecoderV3 decoder(foundation::AppLogger("TDT"), asr::ASRConfig::defaultConfig());
  asr::TdtDecoderState state;
  const auto hypothesis = decoder.decode(encoder, 8, 8, *loaded.decoder, *loaded.joint, state);
  ASSERT_EQ(hypothesis.ySequence, std::vector<int>{1});
  EXPECT_EQ(hypothesis.timestamps, std::vector<int>{2});

  const LstmState primed = lstmStep(LstmState{}, 8192);
  float mean = 0;
  for (int k = 0; k < kUnits; ++k) mean += primed.h[static_cast<std::size_t>(k)];
  EXPECT_NEAR(hypothesis.tokenConfidences[0], sigmoid(mean / kUnits), 1e-5f);
  expectState(state, lstmStep(primed, 1));
  expectState(*hypothesis.decState, lstmStep(primed, 1));
}

TEST_F(AsrEndToEndTest, ManagerTranscribesWithFreshlyPrimedStatesEveryTime) {
  AsrManager manager;
  manager.initialize(load());
  const auto samples = spokenFrames();
  const auto first = manager.transcribe(samples, AudioSource::system);
  const auto second = manager.transcribe(samples, AudioSource::microphone);
  const auto third = manager.transcribe(samples, AudioSource::microphone);
  EXPECT_EQ(second.text, "hello world");
  ASSERT_TRUE(second.tokenTimings);
  ASSERT_EQ(second.tokenTimings->size(), 3u);
  EXPECT_NEAR((*second.tokenTimings)[1].startTime, 0.4, 1e-9);
  EXPECT_NEAR((*second.tokenTimings)[2].startTime, 0.72, 1e-9);
  EXPECT_EQ(second.tokenTimings, third.tokenTimings);
  EXPECT_EQ(second.confidence, third.confidence);
  EXPECT_EQ(second.duration, 1.25);
  // After every call both states are primed on token 0 from zero.
  expectState(manager.decoderState(AudioSource::microphone), lstmStep(LstmState{}, 0));
  expectState(manager.decoderState(AudioSource::system), lstmStep(LstmState{}, 0));
}

}  // namespace
}  // namespace vocalframe::platform::testing
