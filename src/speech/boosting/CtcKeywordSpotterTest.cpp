#include "speech/boosting/CtcKeywordSpotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "speech/asr/ASRError.h"
#include "speech/boosting/CtcTokenizerError.h"
#include "speech/boosting/VocabularyBoostingComponents.h"
#include "speech/foundation/FakeModelRuntime.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/Files.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::boosting {
namespace {

namespace fs = std::filesystem;
using foundation::FakeModelRuntime;
using foundation::TensorDescription;
using foundation::TensorElementType;
using foundation::TensorInput;
using foundation::TensorOutput;
namespace Names = foundation::ModelNames::CTC;

// A tiny CTC pair: the mel stage averages each run of 1,200 samples into one of 200
// frames; the encoder scores each frame against class centres 0, 0.2, …, 0.8 with
// logits −50 (x − c)², so the level of a frame's audio chooses its class.
constexpr int kFrames = 200;
constexpr int kSamplesPerFrame = 1200;
constexpr int kClasses = 5;  // four tokens and the blank (id 4)

float centre(int v) { return 0.2f * static_cast<float>(v); }

const TensorInput& input(std::span<const TensorInput> inputs, const std::string& name) {
  return *std::find_if(inputs.begin(), inputs.end(), [&](const auto& i) { return i.name == name; });
}

struct PairOptions {
  bool rank2 = true;
  bool float16 = false;
  bool melLength = true;
  bool declaresInput1 = false;
  std::string headName = "ctc_head_raw_output";
  std::vector<int64_t> headShape = {1, kFrames, kClasses};
};

void addPair(FakeModelRuntime& runtime, const fs::path& folder, const PairOptions& options) {
  const auto audioType = options.float16 ? TensorElementType::float16 : TensorElementType::float32;
  const std::vector<int64_t> audioShape =
      options.rank2 ? std::vector<int64_t>{1, 240000} : std::vector<int64_t>{240000};
  std::vector<TensorDescription> melOutputs = {
      {"melspectrogram_features", TensorElementType::float32, {1, 1, kFrames}}};
  if (options.melLength) melOutputs.push_back({"mel_length", TensorElementType::int32, {1}});
  runtime.addModel(
      folder / Names::melSpectrogramFile,
      {{{"audio", audioType, audioShape}, {"audio_length", TensorElementType::int32, {1}}},
       melOutputs,
       [options](std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) {
         const TensorInput& audio = input(inputs, "audio");
         const auto valid = *static_cast<const std::int32_t*>(input(inputs, "audio_length").data);
         for (const TensorOutput& out : outputs) {
           if (out.name == "mel_length") {
             *static_cast<std::int32_t*>(out.data) = (valid + kSamplesPerFrame - 1) / kSamplesPerFrame;
             continue;
           }
           auto* features = static_cast<float*>(out.data);
           for (int f = 0; f < kFrames; ++f) {
             double sum = 0;
             for (int s = f * kSamplesPerFrame; s < (f + 1) * kSamplesPerFrame; ++s) {
               sum += options.float16
                          ? foundation::halfToFloat(static_cast<const std::uint16_t*>(audio.data)[s])
                          : static_cast<const float*>(audio.data)[s];
             }
             features[f] = static_cast<float>(sum / kSamplesPerFrame);
           }
         }
       }});
  std::vector<TensorDescription> encoderInputs = {
      {"melspectrogram_features", TensorElementType::float32, {1, 1, kFrames}},
      {"mel_length", TensorElementType::int32, {1}}};
  if (options.declaresInput1) encoderInputs.push_back({"input_1", TensorElementType::float16, {1, 1, 1, 1}});
  runtime.addModel(folder / Names::audioEncoderFile,
                   {encoderInputs,
                    {{options.headName, TensorElementType::float32, options.headShape}},
                    [options](std::span<const TensorInput> inputs, std::span<const TensorOutput> outputs) {
                      const auto* features =
                          static_cast<const float*>(input(inputs, "melspectrogram_features").data);
                      auto* head = static_cast<float*>(outputs[0].data);
                      if (options.headShape.size() != 3) {
                        std::memset(head, 0, outputs[0].byteCount);
                        return;
                      }
                      for (int t = 0; t < kFrames; ++t) {
                        for (int v = 0; v < kClasses; ++v) {
                          const float d = features[t] - centre(v);
                          head[t * kClasses + v] = -50.0f * d * d;
                        }
                      }
                    }});
}

// Audio whose frames spell `classes`, one frame each, then the blank's level.
std::vector<float> audioSpelling(const std::vector<int>& classes, std::size_t sampleCount) {
  std::vector<float> samples(sampleCount, centre(4));
  for (std::size_t f = 0; f < classes.size(); ++f) {
    for (std::size_t s = f * kSamplesPerFrame; s < (f + 1) * kSamplesPerFrame && s < sampleCount; ++s) {
      samples[s] = centre(classes[f]);
    }
  }
  return samples;
}

int argmax(const std::vector<float>& frame) {
  return static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin());
}

class CtcKeywordSpotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tavrin::testsupport::processSandbox() /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    testing::writeWholeFile(folder / Names::vocabularyFile, R"({"0":"a","1":"b","2":"c","3":"d"})");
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
