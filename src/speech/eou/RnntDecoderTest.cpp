#include "speech/eou/RnntDecoder.h"

#include <gtest/gtest.h>

#include "speech/asr/ASRError.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/testing/FakeEouModels.h"

namespace vocalframe::eou {
namespace {

using foundation::MultiArray;
using testing::FakeEouModels;
constexpr int B = FakeEouModels::kBlank;
constexpr int E = FakeEouModels::kEou;

// [1, D, frames] in padded rows, frame t holding t + 100 in every channel.
MultiArray encoderFrames(int frames) {
  constexpr int64_t depth = FakeEouModels::kEncoderDepth;
  MultiArray array = foundation::ANEMemoryUtils::createAlignedArray(
      {1, depth, frames}, foundation::MultiArrayDataType::float32, true);
  for (int64_t d = 0; d < depth; ++d) {
    for (int t = 0; t < frames; ++t)
      array.data<float>()[d * array.strides()[1] + t] = static_cast<float>(t + 100);
  }
  return array;
}

RnntDecoder decoderOn(foundation::FakeModelRuntime& runtime, FakeEouModels& models,
                      int64_t decoderSteps = 1) {
  models.addTo(runtime, "m", 17, 2, decoderSteps);
  return RnntDecoder(
      std::make_shared<foundation::MLModel>(runtime.loadModel("m/decoder.int8.onnx", {})),
      std::make_shared<foundation::MLModel>(runtime.loadModel("m/joint_decision.int8.onnx", {})));
}

std::vector<float> jointFrames(const FakeEouModels& models) {
  std::vector<float> frames;
  for (const auto& call : models.jointCalls) frames.push_back(call.encoderValue - 100.0f);
  return frames;
}

class RnntDecoderTest : public ::testing::Test {
 protected:
  RnntDecoder make(int64_t decoderSteps = 1) { return decoderOn(runtime, models, decoderSteps); }

  foundation::FakeModelRuntime runtime;
  FakeEouModels models;
};

TEST_F(RnntDecoderTest, FramesAttemptsAndStopsFollowTheJointsAnswers) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    int frames, startFrame, budget;
    bool allFrames;
    std::vector<int> expectedTokens;
    bool expectedEou;
    std::vector<float> jointFrames;
  };
  const Case cases[] = {
      {"start at the end runs nothing", {5}, 3, 3, 3, false, {}, false, {}},
      {"budget larger than the frames", {}, 3, 0, 10, false, {}, false, {0, 1, 2}},
      {"budget limits the frames", {}, 3, 0, 2, false, {}, false, {0, 1}},
      {"all frames ignore the budget", {}, 3, 0, 1, true, {}, false, {0, 1, 2}},
      {"end of utterance first stops at once", {E, 5}, 3, 0, 3, false, {}, true, {0}},
      {"two symbols then the next frame", {5, 6, 7, B}, 2, 0, 2, false, {5, 6, 7}, false, {0, 0, 1, 1}},
      {"words before the end of utterance stay", {5, B, E}, 3, 0, 3, false, {5}, true, {0, 0, 1}},
      {"from a later start frame", {6, B}, 3, 2, 3, false, {6}, false, {2, 2}},
  };
  for (const Case& c : cases) {
    foundation::FakeModelRuntime caseRuntime;
    FakeEouModels caseModels;
    RnntDecoder decoder = decoderOn(caseRuntime, caseModels);
    caseModels.tokens.assign(c.answers.begin(), c.answers.end());
    const DecodeResult result = decoder.decode(encoderFrames(c.frames), c.startFrame, c.budget, c.allFrames);
    EXPECT_EQ(result.tokenIds, c.expectedTokens) << c.name;
    EXPECT_EQ(result.eouDetected, c.expectedEou) << c.name;
    EXPECT_EQ(jointFrames(caseModels), c.jointFrames) << c.name;
    EXPECT_EQ(caseModels.decoderCalls.size(), caseModels.jointCalls.size()) << c.name;
  }
}

TEST_F(RnntDecoderTest, OnlyEmittedTokensMoveTheStateAndResetStartsAfresh) {
  RnntDecoder decoder = make();
  models.tokens = {5, B, B, 6, E};
  const auto first = decoder.decode(encoderFrames(2), 0, 2, false);
  EXPECT_EQ(first.tokenIds, std::vector<int>{5});
  const auto second = decoder.decode(encoderFrames(2), 0, 2, false);
  EXPECT_EQ(second.tokenIds, std::vector<int>{6});
  EXPECT_TRUE(second.eouDetected);

  // Targets: blank at first; the emitted token after it. States advance by one run per
  // emitted token only; blanks and the end of utterance keep them.
  const std::vector<int> targets{B, 5, 5, 5, 6};
  const std::vector<float> hidden{0, 1, 1, 1, 2};
  ASSERT_EQ(models.decoderCalls.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(models.decoderCalls[i].target, targets[i]) << i;
    EXPECT_EQ(models.decoderCalls[i].hidden, hidden[i]) << i;
    EXPECT_EQ(models.decoderCalls[i].cell, 2 * hidden[i]) << i;
    EXPECT_EQ(models.jointCalls[i].decoderValue, static_cast<float>(targets[i])) << i;
  }
  EXPECT_EQ(decoder.lastToken(), 6);

  decoder.resetState();
  EXPECT_EQ(decoder.lastToken(), B);
  models.decoderCalls.clear();
  decoder.decode(encoderFrames(1), 0, 1, false);
  ASSERT_EQ(models.decoderCalls.size(), 1u);
  EXPECT_EQ(models.decoderCalls[0].target, B);
  EXPECT_EQ(models.decoderCalls[0].hidden, 0.0f);
  EXPECT_EQ(models.decoderCalls[0].cell, 0.0f);
}

// As the decoder runs on the published vocabulary: the end-of-backchannel token moves the
// state as any emitted token does, but it is no text.
TEST_F(RnntDecoderTest, TheEndOfBackchannelMovesTheStateButIsNoToken) {
  RnntDecoder decoder = make();
  models.tokens = {5, FakeEouModels::kEob, B};
  const auto result = decoder.decode(encoderFrames(2), 0, 2, false);
  EXPECT_EQ(result.tokenIds, std::vector<int>{5});
  EXPECT_FALSE(result.eouDetected);
  EXPECT_EQ(decoder.lastToken(), FakeEouModels::kEob);
  ASSERT_EQ(models.decoderCalls.size(), 3u);
  EXPECT_EQ(models.decoderCalls[2].target, FakeEouModels::kEob);
  EXPECT_EQ(models.decoderCalls[2].hidden, 2.0f);
}

TEST_F(RnntDecoderTest, AMultiStepDecoderOutputGivesTheJointItsLastStep) {
  RnntDecoder decoder = make(3);
  models.tokens = {5, B};
  decoder.decode(encoderFrames(1), 0, 1, false);
  ASSERT_EQ(models.jointCalls.size(), 2u);
  EXPECT_EQ(models.jointCalls[0].decoderValue, static_cast<float>(B));
  EXPECT_EQ(models.jointCalls[1].decoderValue, 5.0f);
}

TEST_F(RnntDecoderTest, AJointWithoutTokenOutputIsAProcessingFailure) {
  models.addTo(runtime, "m");
  runtime.addModel(
      "m/joint_decision.int8.onnx",
      {{{"encoder", foundation::TensorElementType::float32, {1, FakeEouModels::kEncoderDepth, -1}},
        {"decoder", foundation::TensorElementType::float32, {1, FakeEouModels::kDecoderDepth, -1}}},
       {{"logits", foundation::TensorElementType::float32, {1}}},
       [](auto, auto) {}});
  RnntDecoder decoder(
      std::make_shared<foundation::MLModel>(runtime.loadModel("m/decoder.int8.onnx", {})),
      std::make_shared<foundation::MLModel>(runtime.loadModel("m/joint_decision.int8.onnx", {})));
  try {
    decoder.decode(encoderFrames(1), 0, 1, false);
    FAIL() << "decoded without a token";
  } catch (const asr::ASRException& error) {
    EXPECT_EQ(error.code(), asr::ASRError::processingFailed);
  }
}

// An empty token id tensor is a failure of the joint, not a read past its end.
TEST_F(RnntDecoderTest, AnEmptyTokenIdIsAProcessingFailure) {
  RnntDecoder decoder = make();
  models.emptyTokenIds = true;
  try {
    decoder.decode(encoderFrames(1), 0, 1, false);
    FAIL() << "decoded an empty token id";
  } catch (const asr::ASRException& error) {
    EXPECT_EQ(error.code(), asr::ASRError::processingFailed);
    EXPECT_NE(std::string(error.what()).find("Empty token_id output"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace vocalframe::eou
