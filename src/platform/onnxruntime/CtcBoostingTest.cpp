// Vocabulary boosting's CTC models on the real model runtime: the keyword
// spotter over every form of the hand-placed pair, and the recogniser's
// rescoring end to end with the pair and with the published model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyCtcModels.h"
#include "speech/asr/ASRError.h"
#include "speech/asr/AsrManager.h"
#include "speech/boosting/CtcKeywordSpotter.h"
#include "speech/boosting/CtcModels.h"
#include "speech/boosting/CtcTokenizer.h"
#include "speech/boosting/CustomVocabulary.h"
#include "speech/boosting/TinyCtcPair.h"
#include "speech/boosting/VocabularyBoostingComponents.h"
#include "speech/foundation/Float16.h"
#include "speech/foundation/ModelNames.h"
#include "speech/testing/FakeAsrModels.h"
#include "speech/testing/Files.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using boosting::CtcKeywordSpotter;
using boosting::CtcModels;
using boosting::CtcModelVariant;
using boosting::CustomVocabularyContext;
using boosting::CustomVocabularyTerm;
namespace Names = foundation::ModelNames::CTC;
namespace pair = boosting::testing;

constexpr int kBlank = pair::kClasses - 1;

// The log-probabilities the spotter should give for a frame of audio level `x`:
// the log-softmax of the logits, or of their softmax for a post-softmax head.
std::vector<double> expectedFrame(double x, bool postSoftmax) {
  std::vector<double> scores;
  for (int v = 0; v < pair::kClasses; ++v) {
    const double d = x - pair::centre(v);
    scores.push_back(-pair::kSharpness * d * d);
  }
  auto logSoftmax = [](std::vector<double> values) {
    double sum = 0;
    for (double value : values) sum += std::exp(value);
    for (double& value : values) value -= std::log(sum);
    return values;
  };
  scores = logSoftmax(scores);
  if (!postSoftmax) return scores;
  for (double& score : scores) score = std::exp(score);
  return logSoftmax(scores);
}

class CtcBoostingTest : public OnnxRuntimeTest {
 protected:
  CtcKeywordSpotter spotter(const fs::path& pair, const TinyCtcOptions& options) {
    writeTinyCtcPair(pair, options);
    vocalframe::testing::writeWholeFile(pair / Names::vocabularyFile, R"({"0":"a","1":"b","2":"c","3":"d"})");
    auto models = CtcModels::loadDirect(pair, CtcModelVariant::ctc110m, *runtime);
    asr::KeywordSpotterSettings settings;
    settings.blankId = static_cast<int>(models.vocabularySize());
    return CtcKeywordSpotter(std::move(models), settings);
  }
};

TEST_F(CtcBoostingTest, EveryModelFormGivesTheClosedFormLogProbabilities) {
  const struct Case {
    const char* name;
    TinyCtcOptions options;
  } cases[] = {
      {"rank-2 float audio, raw [1, T, V]", {}},
      {"rank-1 half-float audio without mel_length",
       {.rank2Audio = false, .float16Audio = true, .melLength = false}},
      {"input_1 declared, post-softmax", {.declaresInput1 = true, .postSoftmax = true}},
      {"raw [1, V, 1, T]", {.head = TinyCtcHead::classesByFrames}},
      {"post-softmax [1, V, 1, T], free frame dimensions",
       {.postSoftmax = true, .head = TinyCtcHead::classesByFrames, .freeDimensions = true}},
      {"raw [1, T, V], free frame dimensions", {.freeDimensions = true}},
  };
  const auto audio = pair::audioSpelling({4, 1, 2, 3, 4, 0}, 16000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = spotter(folder / c.name, c.options).computeLogProbs(audio);
    ASSERT_EQ(result.logProbs.size(), 14u);  // the frames 16000 samples reach
    EXPECT_DOUBLE_EQ(result.frameDuration, 16000.0 / 14 / 16000);
    for (std::size_t f = 0; f < result.logProbs.size(); ++f) {
      // The frame's mean level, the window's zeros after the audio included.
      double level = 0;
      for (std::size_t s = f * pair::kSamplesPerFrame;
           s < (f + 1) * pair::kSamplesPerFrame && s < audio.size(); ++s) {
        level +=
            c.options.float16Audio ? foundation::halfToFloat(foundation::floatToHalf(audio[s])) : audio[s];
      }
      const auto expected = expectedFrame(level / pair::kSamplesPerFrame, c.options.postSoftmax);
      ASSERT_EQ(result.logProbs[f].size(), expected.size());
      for (std::size_t v = 0; v < expected.size(); ++v)
        EXPECT_NEAR(result.logProbs[f][v], expected[v], 2e-4) << "frame " << f << " class " << v;
    }
  }
}

TEST_F(CtcBoostingTest, AHeadOfAnotherRankIsAProcessingError) {
  for (bool freeDimensions : {false, true}) {
    const auto pair = folder / (freeDimensions ? "free" : "fixed");
    try {
      spotter(pair, {.head = TinyCtcHead::rankFive, .freeDimensions = freeDimensions})
          .computeLogProbs(std::vector<float>(16000, 0.0f));
      ADD_FAILURE() << "a rank-5 head was read";
    } catch (const asr::ASRException& error) {
      EXPECT_STREQ(error.what(), "ASR processing failed: Unexpected CTC output rank: [1, 1, 1, 200, 5]");
    }
  }
}

TEST_F(CtcBoostingTest, LongRecordingsAreStitchedFromWindowsOfTheRealModels) {
  const CtcKeywordSpotter ctc = spotter(folder / "pair", {.freeDimensions = true});
  // Samples 348000 to 372000 lie in the second window only (208000 on), whose
  // frames follow the first window's 174 unshared ones.
  std::vector<int> spelled(311, kBlank);
  std::fill(spelled.begin() + 290, spelled.end(), 2);
  const auto audio = pair::audioSpelling(spelled, 500000);
  const auto result = ctc.spotKeywords(audio, CustomVocabularyContext({}), std::nullopt);
  EXPECT_EQ(result.totalFrames, 418);
  const auto& frame = result.logProbs[300];
  EXPECT_EQ(std::max_element(frame.begin(), frame.end()) - frame.begin(), 2);
}

// What a recorder's path may do to the audio: a DC offset, faint noise and 16-bit samples.
std::vector<float> throughARecorder(std::vector<float> samples) {
  unsigned state = 12345;
  for (float& sample : samples) {
    state = state * 1103515245u + 12345u;
    const float noise = (static_cast<float>((state >> 16) & 0x7fff) / 32767.0f - 0.5f) * 0.002f;
    sample = std::round((sample + 0.01f + noise) * 32767.0f) / 32767.0f;
  }
  return samples;
}

// The transducer side is scripted to decode «cuber netes, please» in its first
// 0.9 s; the CTC model on the real runtime hears the term, or the written words.
class BoostingOnTheRuntimeTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    manager.initialize(fakes.models(pair::kTdtVocabulary));
    fakes.fallback = pair::cuberNetesPlease();
    models = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b);
    fs::remove_all(models);
  }
  // Boosts «Kubernetes» with the CTC model written into `models`; the term's CTC
  // tokens come from the folder's tokenizer, as the app encodes them.
  void boostKubernetes(const std::vector<int>& expectedIds) {
    const CtcModels loaded = CtcModels::loadDirect(models, CtcModelVariant::ctc06b, *runtime);
    const auto tokenizer = boosting::CtcTokenizer::loadFromDirectory(models);
    auto vocabulary = std::make_shared<const CustomVocabularyContext>(
        std::vector<CustomVocabularyTerm>{CustomVocabularyTerm(
            "Kubernetes", std::nullopt, std::nullopt, std::nullopt, tokenizer->encode("Kubernetes"))});
    ASSERT_EQ(vocabulary->terms()[0].ctcTokenIds, expectedIds);
    manager.configureVocabularyBoosting(vocabulary, loaded, components);
  }

  fs::path models;
  vocalframe::testing::FakeAsrModels fakes;
  asr::AsrManager manager;
  boosting::VocabularyBoostingComponents components;
};

TEST_F(BoostingOnTheRuntimeTest, APublishedModelWritesTheTermWhereTheAudioIsLoud) {
  writePublishedCtc(models);
  ASSERT_NO_FATAL_FAILURE(boostKubernetes({kPublishedCtcTermToken}));
  const struct Case {
    const char* name;
    std::vector<float> audio;
    std::string text;
  } cases[] = {
      {"loud under the misheard words", publishedCtcAudio(48000, {{0.08, 0.40}}), "Kubernetes, please"},
      {"the same through a recorder", throughARecorder(publishedCtcAudio(48000, {{0.08, 0.40}})),
       "Kubernetes, please"},
      {"loud only far from them", publishedCtcAudio(48000, {{2.0, 2.4}}), "cuber netes, please"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager.transcribe(c.audio, asr::AudioSource::microphone).text, c.text);
  }
}

TEST_F(BoostingOnTheRuntimeTest, TheTermReplacesWhatTheAudioSupportsKeepingThePunctuation) {
  writeTinyCtcPair(models, {.freeDimensions = true});
  vocalframe::testing::writeWholeFile(models / Names::vocabularyFile, pair::kCtcVocabulary);
  vocalframe::testing::writeWholeFile(models / "tokenizer.json", pair::kCtcTokenizer);
  vocalframe::testing::writeWholeFile(models / "tokenizer_config.json", "{}");
  ASSERT_NO_FATAL_FAILURE(boostKubernetes({0, 1}));
  const struct Case {
    const char* name;
    std::vector<int> heard;
    std::string text;
  } cases[] = {{"the term's tokens", pair::kTermHeard, "Kubernetes, please"},
               {"the written words' tokens", pair::kWordsHeard, "cuber netes, please"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = manager.transcribe(pair::audioSpelling(c.heard, 16000), asr::AudioSource::microphone);
    EXPECT_EQ(result.text, c.text);
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
