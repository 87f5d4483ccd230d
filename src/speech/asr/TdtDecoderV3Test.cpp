#include "speech/asr/TdtDecoderV3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speech/asr/ASRError.h"
#include "speech/asr/EncoderFrameView.h"
#include "speech/foundation/ANEMemoryUtils.h"
#include "speech/testing/ScriptedTdtModels.h"

namespace vocalframe::asr {
namespace {

using ::testing::ElementsAreArray;
using testing::JointStep;
using testing::ScriptedTdtModels;

constexpr int kTdtBlank = 8192;

JointStep blank(int duration) { return {kTdtBlank, 0.9f, duration}; }
JointStep token(int id, int duration, float probability = 0.8f) { return {id, probability, duration}; }

TdtConfig configWithSymbolLimit(int maxSymbolsPerStep) {
  TdtConfig config = TdtConfig::defaultConfig();
  config.maxSymbolsPerStep = maxSymbolsPerStep;
  return config;
}

struct DecodeCase {
  const char* name;
  std::vector<JointStep> script;
  int frames;  // E, and the encoder output's time extent
  int validFrames;
  bool lastChunk;
  int maxSymbolsPerStep;
  std::vector<int> tokens;
  std::vector<int> timestamps;
  std::vector<int> jointFrames;
  std::optional<int> timeJump;
};

const DecodeCase kCases[] = {
    {"BlankRunCrossesFramesWithoutTheDecoder",
     {blank(2), token(5, 1), blank(4), blank(4)},
     10,
     10,
     false,
     10,
     {5},
     {2},
     {0, 2, 3, 7},
     1},
    {"ZeroDurationTokenStaysThenTheSecondMovesOn",
     {token(7, 0), token(8, 0), blank(4), blank(4), blank(4)},
     10,
     10,
     false,
     10,
     {7, 8},
     {0, 0},
     {0, 0, 1, 5, 9},
     3},
    {"SymbolLimitOneForcesAfterEveryEmission",
     {token(7, 0), blank(4), blank(4), blank(4)},
     10,
     10,
     false,
     1,
     {7},
     {0},
     {0, 1, 5, 9},
     3},
    {"SymbolLimitTwoForcesAtTheSecondEmission",
     {token(7, 0), token(8, 0), blank(4), blank(4)},
     10,
     10,
     false,
     2,
     {7, 8},
     {0, 0},
     {0, 0, 2, 6},
     0},
    {"TokenReachingTheEndIsWithheld",
     {blank(4), blank(4), token(5, 2)},
     10,
     10,
     false,
     10,
     {},
     {},
     {0, 4, 8},
     0},
    {"FinalBlankOfThreeAtTheLastFrame",
     {blank(4), blank(4), blank(1), blank(3)},
     10,
     10,
     false,
     10,
     {},
     {},
     {0, 4, 8, 9},
     2},
    {"FlushVisitsFramesUThenLastThenOneBefore",
     {blank(4), blank(4), blank(4)},
     20,
     10,
     true,
     10,
     {},
     {},
     {0, 4, 8, 12, 9, 8, 10, 9},
     std::nullopt},
    {"FlushStopsAfterTheBlankLimitAndEmitsAtTheClampedFrame",
     {blank(4), blank(4), blank(4), blank(1), token(9, 1), blank(1), blank(1), blank(1), blank(1), blank(1)},
     10,
     10,
     true,
     10,
     {9},
     {9},
     {0, 4, 8, 9, 9, 8, 9, 9, 8, 9},
     std::nullopt},
};

class TdtDecoderScriptTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TdtDecoderScriptTest, EmitsTheExpectedTokensFramesAndTimeJump) {
  const DecodeCase& c = GetParam();
  ScriptedTdtModels models;
  models.script(c.script);
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"),
                       ASRConfig(16000, configWithSymbolLimit(c.maxSymbolsPerStep), true, 480000));
  TdtDecoderState state;
  const auto hypothesis = decoder.decode(testing::frameMarkedEncoderOutput(c.frames), c.frames, c.validFrames,
                                         *models.decoder, *models.joint, state, 0, c.lastChunk, 0);
  EXPECT_THAT(hypothesis.ySequence, ElementsAreArray(c.tokens));
  EXPECT_THAT(hypothesis.timestamps, ElementsAreArray(c.timestamps));
  EXPECT_THAT(models.jointFrames, ElementsAreArray(c.jointFrames));
  EXPECT_EQ(state.timeJump, c.timeJump);
  EXPECT_EQ(hypothesis.tokenConfidences.size(), c.tokens.size());
  EXPECT_TRUE(hypothesis.tokenDurations.empty());
  // A fresh state is primed on blank, then the decoder runs once per emitted token.
  std::vector<int> fed = {kTdtBlank};
  fed.insert(fed.end(), c.tokens.begin(), c.tokens.end());
  EXPECT_THAT(models.fedTokens, ElementsAreArray(fed));
}

INSTANTIATE_TEST_SUITE_P(Scripts, TdtDecoderScriptTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  std::optional<int> timeJump;
  int contextFrames;
  int firstFrame;
};

TEST(TdtDecoderTest, StartFrameFollowsTheCarriedTimeJumpAndContext) {
  const StartCase cases[] = {{std::nullopt, 0, 0}, {0, 0, 25}, {3, 1, 4}, {-5, 1, 0}, {std::nullopt, 1, 1}};
  for (const auto& c : cases) {
    ScriptedTdtModels models;
    TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
    TdtDecoderState state;
    state.timeJump = c.timeJump;
    decoder.decode(testing::frameMarkedEncoderOutput(30), 30, 30, *models.decoder, *models.joint, state,
                   c.contextFrames);
    ASSERT_FALSE(models.jointFrames.empty());
    EXPECT_EQ(models.jointFrames.front(), c.firstFrame) << "time jump " << c.timeJump.value_or(-99);
  }
}

TEST(TdtDecoderTest, TooFewFramesReturnAnEmptyHypothesisWithoutAModelCall) {
  for (const auto& [encoderLength, validFrames] : {std::pair{1, 10}, std::pair{10, 0}}) {
    ScriptedTdtModels models;
    TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
    TdtDecoderState state;
    state.lastToken = 4;
    const auto hypothesis = decoder.decode(testing::frameMarkedEncoderOutput(10), encoderLength, validFrames,
                                           *models.decoder, *models.joint, state);
    EXPECT_TRUE(hypothesis.ySequence.empty());
    EXPECT_FALSE(hypothesis.lastToken);
    EXPECT_EQ(models.runtime.runCount(), 0);
    EXPECT_EQ(state.lastToken, 4);
  }
}

TEST(TdtDecoderTest, CarriedLastTokenIsFedFirstAndTimestampsCarryTheOffset) {
  ScriptedTdtModels models;
  models.script({blank(4), token(11, 1)});
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
  TdtDecoderState state;
  state.lastToken = 42;
  const auto hypothesis = decoder.decode(testing::frameMarkedEncoderOutput(12), 12, 12, *models.decoder,
                                         *models.joint, state, 1, false, 161);
  EXPECT_THAT(models.fedTokens, ElementsAreArray({42, 11}));
  EXPECT_THAT(hypothesis.timestamps, ElementsAreArray({5 + 161}));
  EXPECT_EQ(state.lastToken, 11);
}

TEST(TdtDecoderTest, RecurrentStateAdvancesInPlaceAndEveryCopySeesIt) {
  ScriptedTdtModels models;
  models.script({token(5, 1), token(6, 1)});
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
  TdtDecoderState state;
  const TdtDecoderState before = state;
  const auto hypothesis =
      decoder.decode(testing::frameMarkedEncoderOutput(10), 10, 10, *models.decoder, *models.joint, state);
  // Priming plus two emissions: three steps, each adding 1 to the hidden state.
  EXPECT_EQ(state.hiddenState().data<float>()[0], 3.0f);
  EXPECT_EQ(hypothesis.decState->hiddenState().data<float>()[0], 3.0f);
  EXPECT_EQ(before.hiddenState().data<float>()[0], 3.0f);
  EXPECT_THAT(models.jointDecoderMarks, ElementsAreArray({kTdtBlank, 5, 6, 6}));
}

TEST(TdtDecoderTest, ConfidencesAreClampedAndSummedIntoTheScore) {
  ScriptedTdtModels models;
  models.script({token(1, 1, 1.3f), token(2, 1, -0.2f), token(3, 1, std::nanf(""))});
  // The decoder's own clamp is what is tested: this joint leaves its probability unchecked
  // (a loaded joint's contract refuses one outside [0, 1] before the decoder sees it).
  models.joint->expectOutputs({{"token_prob", foundation::OutputKind::screened}}, {});
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
  TdtDecoderState state;
  const auto hypothesis =
      decoder.decode(testing::frameMarkedEncoderOutput(10), 10, 10, *models.decoder, *models.joint, state);
  EXPECT_THAT(hypothesis.tokenConfidences, ElementsAreArray({1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(hypothesis.score, 1.0f);
}

TEST(TdtDecoderTest, DurationIndexOutsideTheBinsIsAnError) {
  ScriptedTdtModels models;
  models.script({{kTdtBlank, 1.0f, 5}});
  TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
  TdtDecoderState state;
  try {
    decoder.decode(testing::frameMarkedEncoderOutput(10), 10, 10, *models.decoder, *models.joint, state);
    FAIL() << "expected an error";
  } catch (const ASRException& error) {
    EXPECT_STREQ(error.what(), "ASR processing failed: Duration bin index out of range: 5");
  }
}

TEST(TdtDecoderTest, BoundaryTokensDropTheCarriedDecoderOutput) {
  for (int id : {7883, 7952, 7948, 100}) {
    ScriptedTdtModels models;
    models.script({token(id, 1)});
    TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
    TdtDecoderState state;
    decoder.decode(testing::frameMarkedEncoderOutput(10), 10, 10, *models.decoder, *models.joint, state);
    EXPECT_EQ(state.predictorOutput.has_value(), id == 100) << id;
  }
}

// The last word of a recording: a token at L - 1 or L - 2 whose advance reaches
// L is withheld by the main loop and found by the flush of a last window.
TEST(TdtDecoderTest, LastWindowFlushKeepsAFinalTokenThatAdvancesToTheEnd) {
  for (int tokenFrame : {9, 8}) {
    ScriptedTdtModels models;
    models.fallback = [tokenFrame](int frame, int mark) {
      if (frame == tokenFrame && mark != 77) return JointStep{77, 0.9f, 10 - tokenFrame};
      return JointStep{kTdtBlank, 1.0f, frame + 4 < tokenFrame ? 4 : 1};
    };
    TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
    for (bool lastChunk : {false, true}) {
      TdtDecoderState state;
      const auto hypothesis = decoder.decode(testing::frameMarkedEncoderOutput(10), 10, 10, *models.decoder,
                                             *models.joint, state, 0, lastChunk);
      if (lastChunk) {
        EXPECT_THAT(hypothesis.ySequence, ElementsAreArray({77})) << tokenFrame;
        EXPECT_THAT(hypothesis.timestamps, ElementsAreArray({9})) << tokenFrame;
      } else {
        EXPECT_TRUE(hypothesis.ySequence.empty()) << tokenFrame;
      }
    }
  }
}

// Two tokens per frame over the first 12 frames decoded, then one per frame to
// the last frame: 200 tokens in a 188-frame window (199 when the first frame is
// context), all kept although the configured cap is 150.
std::vector<JointStep> twoThenOnePerFrame(int frames) {
  std::vector<JointStep> script;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame < 12) script.push_back(token(100 + frame, 0));
    script.push_back(token(300 + frame, frame + 1 == frames ? 0 : 1));
  }
  return script;
}

TEST(TdtDecoderTest, TokenCapNeverCutsAWindowOfRealSpeech) {
  ASSERT_EQ(TdtConfig::defaultConfig().maxTokensPerChunk, 150);
  struct Window {
    int context;
    bool last;
    int offset;
    std::size_t tokens;
  };
  for (const Window& window : {Window{0, true, 0, 200}, Window{1, false, 161, 199}}) {
    ScriptedTdtModels models;
    models.script(twoThenOnePerFrame(188 - window.context));
    TdtDecoderV3 decoder(foundation::AppLogger("TDT"), ASRConfig::defaultConfig());
    TdtDecoderState state;
    const auto hypothesis = decoder.decode(testing::frameMarkedEncoderOutput(188), 188, 188, *models.decoder,
                                           *models.joint, state, window.context, window.last, window.offset);
    EXPECT_EQ(hypothesis.ySequence.size(), window.tokens);
    EXPECT_EQ(hypothesis.timestamps.back(), 187 + window.offset);
  }
}

TEST(TdtDecoderTest, DecoderProjectionAcceptsBothLayoutsAndRejectsALongTimeAxis) {
  const auto destination = foundation::ANEMemoryUtils::createAlignedArray(
      {1, 640, 1}, foundation::MultiArrayDataType::float32, true);
  for (const std::vector<int64_t>& shape :
       {std::vector<int64_t>{1, 640, 1}, std::vector<int64_t>{1, 1, 640}}) {
    auto source =
        foundation::ANEMemoryUtils::createAlignedArray(shape, foundation::MultiArrayDataType::float32, true);
    for (int64_t i = 0; i < 640; ++i) source.data<float>()[source.offsetOfElement(i)] = static_cast<float>(i);
    TdtDecoderV3::prepareDecoderProjection(source, destination);
    EXPECT_EQ(destination.data<float>()[destination.offsetOfElement(639)], 639.0f);
  }
  const auto wide = foundation::ANEMemoryUtils::createAlignedArray(
      {1, 2, 640}, foundation::MultiArrayDataType::float32, true);
  EXPECT_THROW(
      {
        try {
          TdtDecoderV3::prepareDecoderProjection(wide, destination);
        } catch (const ASRException& error) {
          EXPECT_STREQ(error.what(),
                       "ASR processing failed: Decoder projection time axis must be 1: [1, 2, 640]");
          throw;
        }
      },
      ASRException);
}

}  // namespace
}  // namespace vocalframe::asr
