// The recogniser on tiny models in the speech package's model format, run by
// ONNX Runtime: loading, preprocessing, encoding, the LSTM decoder's state and
// the greedy decoder, checked against closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>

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

// `count` samples of silence in which each (frame, k) of `tokens` speaks token k in that frame of
// 1280 samples.
std::vector<float> spoken(std::size_t count, std::initializer_list<std::pair<int, float>> tokens) {
  std::vector<float> samples(count, 0.0f);
  for (const auto& [frame, token] : tokens) std::fill_n(samples.begin() + frame * 1280, 1280, token);
  return samples;
}

// 20000 samples (16 frames): "he" at frame 2, "llo" at frame 5, "world" at frame 9.
std::vector<float> spokenFrames() { return spoken(20000, {{2, 1.0f}, {5, 2.0f}, {9, 3.0f}}); }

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

// "<unk>", "▁he", "llo", "▁world" and the blank.
constexpr int kPublishedTokens = 5;

// The tiny published joint's probability of `token` on encoder value `e` after state mean `p`.
float publishedConfidence(int token, float e, float p) {
  std::vector<double> logits;
  for (int i = 0; i < kPublishedTokens; ++i) {
    const double centre = i == 0 ? 100.0 : i == kPublishedTokens - 1 ? 0.0 : i;
    logits.push_back(-4.0 * (e - centre) * (e - centre) + (i == kPublishedTokens - 1 ? p : 0.0));
  }
  double sum = 0;
  for (double logit : logits) sum += std::exp(logit - logits[static_cast<std::size_t>(token)]);
  return static_cast<float>(1.0 / sum);
}

// vocab.txt of `count` ids, the blank last.
void writeVocabulary(const std::filesystem::path& models, int count) {
  const char* pieces[] = {"<unk>", "\u2581he", "llo", "\u2581world"};
  std::ofstream out(models / "vocab.txt", std::ios::trunc);
  for (int i = 0; i + 1 < count; ++i) out << (i < 4 ? pieces[i] : "\u2581x") << ' ' << i << '\n';
  out << "<blk> " << count - 1 << '\n';
}

class PublishedLayoutTest : public OnnxRuntimeTest {
 protected:
  void SetUp() override {
    OnnxRuntimeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    models = folder / AsrModels::folderName(asr::AsrModelVersion::v3);
    writePublishedRecogniser(models, kPublishedTokens);
    writeVocabulary(models, kPublishedTokens);
  }

  AsrModels load(const std::filesystem::path& from) {
    vocalframe::testing::FakeModelHub hub;
    foundation::DownloadUtils downloads(hub, [](auto) {});
    return AsrModels::load(from, {*runtime, downloads});
  }

  std::set<std::string> filesThere() const {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      names.insert(item.path().filename().string());
      if (item.is_directory()) {
        for (const auto& inner : std::filesystem::directory_iterator(item.path()))
          names.insert(inner.path().filename().string());
      }
    }
    return names;
  }

  std::filesystem::path models;
};

TEST_F(PublishedLayoutTest, ManagerTranscribesWithClosedFormTimingsAndConfidences) {
  const AsrModels loaded = load(models);
  EXPECT_EQ(loaded.layout, asr::AsrModelLayout::published);
  EXPECT_EQ(loaded.blankId, kPublishedTokens - 1);
  AsrManager manager;
  manager.initialize(loaded);
  const auto first = manager.transcribe(spokenFrames(), AudioSource::microphone);
  const auto second = manager.transcribe(spokenFrames(), AudioSource::microphone);

  EXPECT_EQ(first.text, "hello world");
  ASSERT_TRUE(first.tokenTimings);
  // The blank's logit carries the mean of the state the joint's token produced:
  // primed on the blank from zero, then fed "he" and "llo".
  const struct {
    int token;
    double start;
    float statePrediction;
  } expected[] = {{1, 0.16, 0.25f}, {2, 0.4, 0.1875f}, {3, 0.72, 0.21875f}};
  ASSERT_EQ(first.tokenTimings->size(), std::size(expected));
  float sum = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& timing = (*first.tokenTimings)[i];
    EXPECT_EQ(timing.tokenId, expected[i].token);
    EXPECT_NEAR(timing.startTime, expected[i].start, 1e-9);
    const float confidence = publishedConfidence(expected[i].token, static_cast<float>(expected[i].token),
                                                 expected[i].statePrediction);
    EXPECT_NEAR(timing.confidence, confidence, 1e-6f) << i;
    sum += confidence;
  }
  EXPECT_NEAR(first.confidence, sum / 3.0f, 1e-6f);
  EXPECT_EQ(first.duration, 1.25);
  EXPECT_EQ(second.tokenTimings, first.tokenTimings);
  // After the call the state is primed on token 0 from zero: s1 = 0, s2 = 1.
  const auto& state = manager.decoderState(AudioSource::microphone);
  for (int i = 0; i < 2 * kUnits; ++i) {
    ASSERT_EQ(state.hiddenState().data<float>()[state.hiddenState().offsetOfElement(i)], 0.0f) << i;
    ASSERT_EQ(state.cellState().data<float>()[state.cellState().offsetOfElement(i)], 1.0f) << i;
  }
}

// The spelling recogniser hears loudness alone: a tone spells its words in order, each once,
// a short one only the first words, and silence nothing.
TEST_F(PublishedLayoutTest, TheSpellingRecogniserSpellsItsWordsOnceWhileItHearsSound) {
  const auto spelling = folder / "spelling" / AsrModels::folderName(asr::AsrModelVersion::v3);
  writeSpellingRecogniser(spelling, {"please", "send", "the", "report", "today"});
  AsrManager manager;
  manager.initialize(load(spelling));
  const auto tone = [](double seconds) {
    std::vector<float> samples(16000, 0.0f);
    for (int i = 0; i < static_cast<int>(seconds * 16000); ++i)
      samples.push_back(0.3f * static_cast<float>(std::sin(2.0 * 3.14159265 * 300.0 * i / 16000.0)));
    samples.resize(samples.size() + 16000, 0.0f);
    return samples;
  };
  EXPECT_EQ(manager.transcribe(tone(3.0), AudioSource::microphone).text, "please send the report today");
  EXPECT_EQ(manager.transcribe(tone(0.2), AudioSource::microphone).text, "please send");
  EXPECT_EQ(manager.transcribe(std::vector<float>(48000, 0.0f), AudioSource::microphone).text, "");
}

// 20 s: "he" at frame 2, "world" at frame 240, which only the second window holds.
std::vector<float> twoWindows() { return spoken(320000, {{2, 1.0f}, {240, 3.0f}}); }

TEST_F(PublishedLayoutTest, GivesTheSplitLayoutsWordsAndTimingsInOneWindowAndInSeveral) {
  const auto split = folder / "split" / AsrModels::folderName(asr::AsrModelVersion::v3);
  writeTinyRecogniser(split);
  std::ofstream(split / "parakeet_vocab.json") << R"({"1":"\u2581he","2":"llo","3":"\u2581world"})";
  AsrManager published;
  published.initialize(load(models));
  AsrManager splitManager;
  splitManager.initialize(load(split));
  const struct {
    const char* name;
    std::vector<float> samples;
    std::string text;
  } cases[] = {{"one window", spokenFrames(), "hello world"}, {"two windows", twoWindows(), "he world"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = published.transcribe(c.samples, AudioSource::system);
    const auto b = splitManager.transcribe(c.samples, AudioSource::system);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.text, b.text);
    ASSERT_TRUE(a.tokenTimings && b.tokenTimings);
    ASSERT_EQ(a.tokenTimings->size(), b.tokenTimings->size());
    for (std::size_t i = 0; i < a.tokenTimings->size(); ++i) {
      EXPECT_EQ((*a.tokenTimings)[i].tokenId, (*b.tokenTimings)[i].tokenId);
      EXPECT_EQ((*a.tokenTimings)[i].startTime, (*b.tokenTimings)[i].startTime);
      EXPECT_EQ((*a.tokenTimings)[i].endTime, (*b.tokenTimings)[i].endTime);
    }
  }
}

// 14.8 s, one window: "he" at frame 2, "world" at frame 180, near its end.
std::vector<float> nearlyOneWindow() { return spoken(236800, {{2, 1.0f}, {180, 3.0f}}); }

// The front end and encoder decide their frame counts; nothing here assumes them. Every
// published front end, whichever way it rounds its count, and one that frames otherwise give
// the same words at the same times, in a short clip, in one of nearly a whole window and in
// one the chunks of several windows take.
TEST_F(PublishedLayoutTest, EveryPublishedFrontEndGivesTheSameWordsInOneWindowAndInSeveral) {
  const struct {
    const char* name;
    FrontEndCount count;
    bool centredFrames;
  } frontEnds[] = {
      {"counting samples / 160", FrontEndCount::wholeHops, true},
      {"counting samples / 160 + 1, as the repositories' of 2025", FrontEndCount::everyFrame, true},
      {"framing otherwise", FrontEndCount::wholeHops, false}};
  const struct {
    const char* name;
    std::vector<float> samples;
    std::string text;
  } clips[] = {{"1.25 s", spokenFrames(), "hello world"},
               {"14.8 s", nearlyOneWindow(), "he world"},
               {"20 s, in two windows", twoWindows(), "he world"}};
  std::vector<std::optional<std::vector<asr::TokenTiming>>> expected;
  for (const auto& frontEnd : frontEnds) {
    SCOPED_TRACE(frontEnd.name);
    const auto written = folder / frontEnd.name / AsrModels::folderName(asr::AsrModelVersion::v3);
    writePublishedRecogniser(written, kPublishedTokens, frontEnd.count, frontEnd.centredFrames);
    writeVocabulary(written, kPublishedTokens);
    AsrManager manager;
    manager.initialize(load(written));
    for (std::size_t i = 0; i < std::size(clips); ++i) {
      SCOPED_TRACE(clips[i].name);
      const auto result = manager.transcribe(clips[i].samples, AudioSource::microphone);
      EXPECT_EQ(result.text, clips[i].text);
      if (expected.size() <= i) expected.push_back(result.tokenTimings);
      EXPECT_EQ(result.tokenTimings, expected[i]);
    }
  }
}

TEST_F(PublishedLayoutTest, PrefersTheInt8Forms) {
  for (const char* name : {"encoder-model", "decoder_joint-model"}) {
    std::filesystem::copy_file(models / (std::string(name) + ".onnx"),
                               models / (std::string(name) + ".int8.onnx"));
    std::ofstream(models / (std::string(name) + ".onnx"), std::ios::trunc) << "no model";
  }
  AsrManager manager;
  manager.initialize(load(models));
  EXPECT_EQ(manager.transcribe(spokenFrames(), AudioSource::microphone).text, "hello world");
}

TEST_F(PublishedLayoutTest, AFaultyFolderFailsNamingItsFileAndKeepsEveryFile) {
  using asr::AsrModelsError;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    AsrModelsError error;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"no front end",
       [](const auto& m) { std::filesystem::remove(m / "nemo128.onnx"); },
       AsrModelsError::modelNotFound,
       {"nemo128.onnx"}},
      {"no decoder and joint",
       [](const auto& m) { std::filesystem::remove(m / "decoder_joint-model.onnx"); },
       AsrModelsError::modelNotFound,
       {"decoder_joint-model.onnx"}},
      {"no vocabulary",
       [](const auto& m) { std::filesystem::remove(m / "vocab.txt"); },
       AsrModelsError::modelNotFound,
       {"vocab.txt"}},
      {"80 mel bands",
       [](const auto& m) { std::ofstream(m / "config.json") << R"({"features_size": 80})"; },
       AsrModelsError::loadingFailed,
       {"config.json", "features_size"}},
      {"another subsampling",
       [](const auto& m) { std::ofstream(m / "config.json") << R"({"subsampling_factor": 4})"; },
       AsrModelsError::loadingFailed,
       {"config.json", "subsampling_factor"}},
      {"another model family",
       [](const auto& m) { std::ofstream(m / "config.json") << R"({"model_type": "nemo-conformer-rnnt"})"; },
       AsrModelsError::loadingFailed,
       {"config.json", "model_type"}},
      {"a larger vocabulary",
       [](const auto& m) { writeVocabulary(m, kPublishedTokens + 1); },
       AsrModelsError::loadingFailed,
       {"decoder_joint-model.onnx", "vocab.txt"}},
      {"a vocabulary shorter than the model's range",
       [](const auto& m) { writeVocabulary(m, kPublishedTokens - 1); },
       AsrModelsError::loadingFailed,
       {"decoder_joint-model.onnx", "10 values", "vocab.txt", "4 tokens"}},
      {"a vocabulary without one of its ids",
       [](const auto& m) {
         std::ofstream(m / "vocab.txt", std::ios::trunc) << "<unk> 0\n\u2581he 1\n\u2581world 3\n<blk> 4\n";
       },
       AsrModelsError::loadingFailed,
       {"vocab.txt names 4 tokens, but its ids run to 4, so the model gives 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(models);
    writePublishedRecogniser(models, kPublishedTokens);
    writeVocabulary(models, kPublishedTokens);
    c.damage(models);
    const auto before = filesThere();
    try {
      load(models);
      ADD_FAILURE() << "loaded";
    } catch (const asr::AsrModelsException& error) {
      EXPECT_EQ(error.code(), c.error);
      for (const auto& name : c.named)
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
    EXPECT_EQ(filesThere(), before);
  }
}

}  // namespace
}  // namespace vocalframe::platform::testing
