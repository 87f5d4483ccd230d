// Vocabulary boosting's CTC model in the published layout on the real model
// runtime: the native front end and the graph's log-probabilities, and the load
// checks that name the file. Its boosting end to end is in CtcBoostingTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyCtcModels.h"
#include "speech/asr/AsrModels.h"
#include "speech/boosting/CtcKeywordSpotter.h"
#include "speech/boosting/CtcModels.h"

namespace vocalframe::platform::testing {
namespace {

namespace fs = std::filesystem;
using boosting::CtcKeywordSpotter;
using boosting::CtcModels;
using boosting::CtcModelVariant;

constexpr int kPublishedBlank = kPublishedCtcClasses - 1;

std::vector<int> argmaxPerFrame(const boosting::LogProbFrames& frames) {
  std::vector<int> classes;
  for (const auto& frame : frames)
    classes.push_back(static_cast<int>(std::max_element(frame.begin(), frame.end()) - frame.begin()));
  return classes;
}

using PublishedCtcTest = OnnxRuntimeTest;

TEST_F(PublishedCtcTest, LoudStretchesSpellTheTermTokenAndQuietOnesTheBlank) {
  for (bool int8 : {true, false}) {
    SCOPED_TRACE(int8 ? "model.int8.onnx" : "model.onnx with model.onnx.data");
    const fs::path models = folder / (int8 ? "int8" : "full");
    writePublishedCtc(models, {.int8 = int8});
    const CtcModels loaded = CtcModels::loadDirect(models, CtcModelVariant::ctc06b, *runtime);
    EXPECT_EQ(loaded.layout(), boosting::CtcModelLayout::published);
    ASSERT_EQ(loaded.vocabularySize(), static_cast<std::size_t>(kPublishedBlank));
    asr::KeywordSpotterSettings settings;
    settings.blankId = kPublishedBlank;
    const CtcKeywordSpotter spotter(loaded, settings);
    // 1 s: 100 feature frames, (100 - 1) / 8 + 1 = 13 output frames of 80 ms.
    const auto result = spotter.computeLogProbs(publishedCtcAudio(16000, {{0.14, 0.46}}));
    EXPECT_DOUBLE_EQ(result.frameDuration, 0.08);
    const int t = kPublishedCtcTermToken;
    const int b = kPublishedBlank;
    EXPECT_EQ(argmaxPerFrame(result.logProbs), (std::vector<int>{b, b, t, t, t, t, b, b, b, b, b, b, b}));
    for (const auto& frame : result.logProbs) {
      double total = 0;
      for (float value : frame) total += std::exp(value);
      EXPECT_NEAR(total, 1.0, 1e-4);  // the graph's log-probabilities stay normalised
    }
  }
}

TEST_F(PublishedCtcTest, GraphsOutsideTheContractAreRefusedNamingTheFile) {
  const struct Case {
    const char* name;
    PublishedCtcOptions options;
    const char* configuration;
    const char* message;
  } cases[] = {
      {"wrong input name",
       {.featuresName = "features"},
       nullptr,
       "Failed to load ASR models: model.int8.onnx has no input \"audio_signal\" (it has: features, length)"},
      {"wrong band count",
       {.bands = 64},
       nullptr,
       "Failed to load ASR models: model.int8.onnx: \"audio_signal\" has 64 mel bands (config.json gives the "
       "other), not 80"},
      {"configuration asks for other bands",
       {},
       R"({"features_size": 128})",
       "Failed to load ASR models: model.int8.onnx: \"audio_signal\" has 80 mel bands (config.json gives the "
       "other), not 128"},
      {"configuration of another kind",
       {},
       R"({"features_size": "80"})",
       "Failed to load ASR models: config.json: \"features_size\" is \"80\", not a whole number from 1 to "
       "1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path models = folder / c.name;
    writePublishedCtc(models, c.options);
    if (c.configuration != nullptr) std::ofstream(models / "config.json") << c.configuration;
    try {
      CtcModels::loadDirect(models, CtcModelVariant::ctc06b, *runtime);
      ADD_FAILURE() << "loaded";
    } catch (const asr::AsrModelsException& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
