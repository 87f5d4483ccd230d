#include "speech/boosting/CtcKeywordSpotter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/CapturingLogSink.h"
#include "speech/asr/ASRError.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/TinyCtcPair.h"
#include "speech/boosting/VocabularyBoostingComponents.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/Files.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using namespace testing;
namespace Names = foundation::ModelNames::CTC;

int argmax(const std::vector<float>& frame) {
  return static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin());
}

class CtcKeywordSpotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    vocalframe::testing::writeWholeFile(folder / Names::vocabularyFile,
                                        R"({"0":"a","1":"b","2":"c","3":"d"})");
  }

  CtcKeywordSpotter spotter(const PairOptions& options = {}, bool debugMode = false) {
    addPair(*runtime, folder, options);
    auto models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, *runtime);
    asr::KeywordSpotterSettings settings;
    settings.blankId = static_cast<int>(models.vocabularySize());
    settings.debugMode = debugMode;
    return CtcKeywordSpotter(std::move(models), settings);
  }

  fs::path folder;
  std::unique_ptr<FakeModelRuntime> runtime = std::make_unique<FakeModelRuntime>();
};

TEST_F(CtcKeywordSpotterTest, OneSecondIsTrimmedToItsFramesAndSpellsItsTokens) {
  for (const PairOptions& options :
       {PairOptions{}, PairOptions{.rank2 = false, .float16 = true, .melLength = false},
        PairOptions{.declaresInput1 = true, .headName = "ctc_head_output"}}) {
    runtime = std::make_unique<FakeModelRuntime>();
    const std::vector<int> spelled = {4, 1, 2, 3, 4, 0};
    const auto result = spotter(options).computeLogProbs(audioSpelling(spelled, 16000));
    ASSERT_EQ(result.logProbs.size(), 14u);  // ceiling(16000 ÷ 1200)
    EXPECT_DOUBLE_EQ(result.frameDuration, 16000.0 / 14 / 16000);
    EXPECT_EQ(result.audioSamplesUsed, 16000);
    for (std::size_t f = 0; f < spelled.size(); ++f) EXPECT_EQ(argmax(result.logProbs[f]), spelled[f]) << f;
    double total = 0;
    for (const float value : result.logProbs[3]) total += std::exp(value);
    EXPECT_NEAR(total, 1.0, 1e-5);
  }
}

TEST_F(CtcKeywordSpotterTest, LongRecordingsAreStitchedFromOverlappingWindows) {
  const CtcKeywordSpotter ctc = spotter();
  struct Case {
    std::size_t samples;
    std::int64_t frames;
  };
  // 0.075 s frames: 26 overlap frames; later windows add their frames beyond those.
  const Case cases[] = {{240000, 200}, {240001, 201}, {500000, 418}};
  for (const auto& c : cases) {
    const std::vector<float> audio(c.samples, centre(4));
    EXPECT_EQ(ctc.spotKeywords(audio, CustomVocabularyContext({}), std::nullopt).totalFrames, c.frames)
        << c.samples;
  }
  EXPECT_EQ(ctc.spotKeywords({}, CustomVocabularyContext({}), std::nullopt).totalFrames, 0);
}

TEST_F(CtcKeywordSpotterTest, SpotsATermSpelledInTheAudio) {
  CtcKeywordSpotter ctc = spotter();
  const CustomVocabularyContext vocabulary(
      {CustomVocabularyTerm("bcd", std::nullopt, std::nullopt, std::nullopt, std::vector<int>{1, 2, 3}),
       CustomVocabularyTerm("aaaa", std::nullopt, std::nullopt, std::nullopt, std::vector<int>{0, 0, 0, 0})});
  const auto audio = audioSpelling({4, 1, 2, 3, 4}, 16000);
  const auto result = ctc.spotKeywords(audio, vocabulary, -1.0f);
  ASSERT_EQ(result.detections.size(), 1u);
  EXPECT_EQ(result.detections[0].term.text, "bcd");
  EXPECT_EQ(result.detections[0].startFrame, 3);
  const auto forRecogniser = ctc.spotKeywordsWithLogProbs(audio, vocabulary, std::nullopt);
  EXPECT_EQ(forRecogniser.logProbs, result.logProbs);
  EXPECT_EQ(forRecogniser.totalFrames, 14);
}

TEST_F(CtcKeywordSpotterTest, MissingOrMisshapenOutputsAreProcessingErrors) {
  struct Case {
    PairOptions options;
    std::string message;
  };
  const Case cases[] = {
      {{.headName = "logits"},
       "ASR processing failed: Missing CTC head output from encoder model (expected ctc_head_raw_output or "
       "ctc_head_output)"},
      {{.headShape = {1, 1, 2, 3, 5}}, "ASR processing failed: Unexpected CTC output rank: [1, 1, 2, 3, 5]"},
  };
  for (const auto& c : cases) {
    runtime = std::make_unique<FakeModelRuntime>();
    try {
      spotter(c.options).computeLogProbs(std::vector<float>(16000, 0.0f));
      ADD_FAILURE() << c.message;
    } catch (const asr::ASRException& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST_F(CtcKeywordSpotterTest, DebugModeTracesEachStep) {
  tavrin::foundation::CapturingLogSink log;
  foundation::AppLogger::setSystemLogSink(log);
  ::testing::internal::CaptureStderr();
  const CtcKeywordSpotter ctc = spotter({.melLength = false, .melShape = {1, 1, kFrames, 1}}, true);
  std::vector<float> audio(16000, 0.0f);
  audio[8000] = -0.5f;
  audio[8001] = 0.25f;
  ctc.computeLogProbs(audio);
  ctc.spotKeywords(std::vector<float>(500000, 0.0f), CustomVocabularyContext({}), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  foundation::AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());
  const auto lines = log.messages();
  for (const char* expected : {
           "  Audio input: count=16000/240000, abs_max=0.5000, mean=-0.000016",
           "  mid_5=[-0.5000, 0.2500, 0.0000, 0.0000, 0.0000]",
           // Four-dimensional features carry their frame count third.
           "Mel features shape: [1, 1, 200, 1], mel_length: 200",
           "CTC outputs available: ctc_head_raw_output=true, ctc_head_output=false",
           "CTC raw output shape: [1, 200, 5]",
           "Using output: ctc_head_raw_output (raw logits)",
           "[DEBUG] Trimming CTC frames:",
           "[DEBUG]   totalFrames=200, sampleCount=16000, maxModelSamples=240000",
           "[DEBUG]   samplesPerFrame=1200.00, validFrames=14, clampedFrames=14",
           "Log-probs: 14 frames (total: 200), vocab size: 5",
           "=== Chunked CTC Processing ===",
           "Total samples: 500000 (31.25s)",
           "Chunk size: 240000, overlap: 32000, stride: 208000",
           "Number of chunks: 3",
           "  Chunk 2/3: samples [208000-448000] = [13.00-28.00s]",
           "    -> 200 frames, frameDuration=0.0750s",
           "Concatenated: 418 total frames",
           "Overlap frames averaged: 26 per boundary",
           "==============================",
       }) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

TEST_F(CtcKeywordSpotterTest, ComponentsBuildTheSpotterAndTheRescorer) {
  addPair(*runtime, folder, {});
  const auto models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, *runtime);
  VocabularyBoostingComponents components;
  auto built = components.makeKeywordSpotter(models, {});
  EXPECT_NE(std::dynamic_pointer_cast<CtcKeywordSpotter>(built), nullptr);
  auto vocabulary = std::make_shared<const CustomVocabularyContext>(std::vector<CustomVocabularyTerm>{});
  EXPECT_THROW(components.makeRescorer(built, vocabulary, folder, {}), CtcTokenizerException);
}

}  // namespace
}  // namespace vocalframe::boosting
