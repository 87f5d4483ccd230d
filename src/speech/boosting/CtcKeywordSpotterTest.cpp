#include "speech/boosting/CtcKeywordSpotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

  CtcKeywordSpotter spotter(const PairOptions& options = {}) {
    addPair(*runtime, folder, options);
    auto models = CtcModels::loadDirect(folder, CtcModelVariant::ctc110m, *runtime);
    asr::KeywordSpotterSettings settings;
    settings.blankId = static_cast<int>(models.vocabularySize());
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
