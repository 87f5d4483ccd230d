#include "speech/synthesis/PocketTtsSynthesizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/synthesis/SeededGenerator.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;
namespace S = PocketTtsSynthesizer;

// One repository for the whole suite.
class SynthesizerTest : public ::testing::Test {
 protected:
  static fs::path cache() { return fs::path(std::getenv("HOME")) / "synthesizer-cache"; }
  static fs::path repository() { return cache() / "Models" / "pocket-tts"; }

  static void SetUpTestSuite() {
    fs::remove_all(cache());
    testing::writeFakeSynthesisRepository(repository());
  }

  void SetUp() override {
    testing::FakeSynthesisScript script;
    script.copyCaches = false;
    fakes = std::make_unique<testing::FakeSynthesisModels>(runtime, repository(), script);
    store.loadIfNeeded();
  }

  static PocketTtsVoiceData voice(int frames) {
    return {std::vector<float>(static_cast<std::size_t>(frames) * 1024, 0.5f), frames};
  }

  S::SynthesisResult speak(const std::string& text, std::optional<std::uint64_t> seed = 1) {
    return S::synthesizeWithVoiceData(&store, text, voice(2), 0.7f, seed, false);
  }

  foundation::FakeModelRuntime runtime;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  PocketTtsModelStore store{{runtime, downloads}, cache()};
  std::unique_ptr<testing::FakeSynthesisModels> fakes;
};

TEST_F(SynthesizerTest, StopsAFewFramesAfterEndOfSpeechOrAtTheBudget) {
  struct Case {
    std::string name;
    std::string text;
    std::function<float(int)> logit;
    int frames;
    std::optional<int> eosStep;
  };
  const auto at = [](int eos, float above) { return [=](int step) { return step >= eos ? above : -10.0f; }; };
  const Case cases[] = {
      {"short text, end at once", "Hi", at(0, 0.0f), 5, 0},
      {"long text, end at once", "one two three four five", at(0, 0.0f), 3, 0},
      {"long text, end at ten", "one two three four five", at(10, -3.9f), 13, 10},
      {"threshold itself is not the end", "Hi", at(0, -4.0f), 37, std::nullopt},
      {"never ends: one word", "Hi", at(1000, 0.0f), 37, std::nullopt},
      {"never ends: two words", "Hi there", at(1000, 0.0f), 50, std::nullopt},
      {"empty text", "", at(1000, 0.0f), 25, std::nullopt},
  };
  for (const Case& c : cases) {
    fakes->script().eosLogit = c.logit;
    const S::SynthesisResult result = speak(c.text);
    EXPECT_EQ(result.frameCount, c.frames) << c.name;
    EXPECT_EQ(result.eosStep, c.eosStep) << c.name;
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(c.frames) * 1920) << c.name;
    EXPECT_EQ(result.audio.size(), 44 + result.samples.size() * 2) << c.name;
  }
}

TEST_F(SynthesizerTest, ChunksAddUpAndTheLastOneGivesTheEndStep) {
  fakes->script().eosLogit = [](int step) { return step >= 2 ? 0.0f : -10.0f; };
  // Two sentences of more than 50 tokens together.
  const std::string text =
      "Sentence number one is here and long enough. And the second sentence follows it now!";
  const S::SynthesisResult result = speak(text);
  // Each chunk has five words or more: end at step 2, three frames decoded after it.
  EXPECT_EQ(result.frameCount, 2 * 5);
  EXPECT_EQ(result.eosStep, 2);
  EXPECT_EQ(fakes->log().mimiCalls, 10);
  // Each chunk's text model was fed the voice's two rows, then the chunk's embeddings.
  EXPECT_EQ(fakes->log().textRowFirstValues.size(), 4 + fakes->log().tokenIds.size());
}

TEST_F(SynthesizerTest, TheSeedFixesTheNoiseAndSamplesAreTheDecodersOwn) {
  fakes->script().eosLogit = [](int) { return 0.0f; };
  const S::SynthesisResult first = speak("one two three four five", 42);
  const S::SynthesisResult again = speak("one two three four five", 42);
  const S::SynthesisResult other = speak("one two three four five", 43);
  EXPECT_EQ(first.samples, again.samples);
  EXPECT_NE(first.samples, other.samples);
  // Without post-processing each frame is the fake decoder's echo of its latent.
  SeededGenerator generator(42);
  for (int frame = 0; frame < first.frameCount; ++frame) {
    const LatentFrame noise = gaussianNoise(generator, 0.7f);
    EXPECT_NEAR(first.samples[static_cast<std::size_t>(frame) * 1920], noise[0] + 0.25f, 1e-5f) << frame;
  }
  const S::SynthesisResult filtered =
      S::synthesizeWithVoiceData(&store, "one two three four five", voice(2), 0.7f, 42, true);
  EXPECT_NE(filtered.samples, first.samples);
  // The high-pass keeps the first sample; the shelf scales it by its b0.
  EXPECT_NEAR(filtered.samples[0], 0.841395f * first.samples[0], 1e-4f);
}

TEST_F(SynthesizerTest, RefusesWhatItCannotUseBeforeAnyModelWork) {
  struct Case {
    std::string name;
    std::function<void()> call;
    PocketTTSError code;
    std::string message;
  };
  PocketTtsModelStore empty{{runtime, downloads}, cache()};
  const Case cases[] = {
      {"no store", [&] { S::synthesize(nullptr, "hi", "alba", 0.7f, 1, false); },
       PocketTTSError::processingFailed, "PocketTtsSynthesizer requires a model store context."},
      {"store not loaded", [&] { S::synthesize(&empty, "hi", "alba", 0.7f, 1, false); },
       PocketTTSError::modelNotFound, "PocketTTS constants not loaded"},
      {"no frames", [&] { S::synthesizeWithVoiceData(&store, "hi", voice(0), 0.7f, 1, false); },
       PocketTTSError::processingFailed,
       "Voice data must hold 1 to 250 frames of 1024 values; it holds 0 values for 0 frames"},
      {"too many frames", [&] { S::synthesizeWithVoiceData(&store, "hi", voice(251), 0.7f, 1, false); },
       PocketTTSError::processingFailed,
       "Voice data must hold 1 to 250 frames of 1024 values; it holds 257024 values for 251 frames"},
      {"frames and values disagree",
       [&] {
         S::synthesizeWithVoiceData(&store, "hi", {std::vector<float>(1000), 1}, 0.7f, 1, false);
       },
       PocketTTSError::processingFailed,
       "Voice data must hold 1 to 250 frames of 1024 values; it holds 1000 values for 1 frames"},
  };
  for (const Case& c : cases) {
    const int runs = runtime.runCount();
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.code(), c.code) << c.name;
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
    EXPECT_EQ(runtime.runCount(), runs) << c.name;
  }
  EXPECT_THROW(S::synthesize(&store, "hi", "nobody", 0.7f, 1, false), PocketTtsConstantsLoader::LoadError);
  EXPECT_EQ(S::synthesize(&store, "hi", "alba", 0.7f, 1, false).frameCount, 37);
}

TEST(SynthesizerHelpersTest, BudgetsAndTokenIds) {
  EXPECT_EQ(S::maxFrames(""), 25);
  EXPECT_EQ(S::maxFrames("one"), 37);
  EXPECT_EQ(S::maxFrames(" one  two "), 50);
  EXPECT_EQ(S::conditionerIds({-1, 0, 7, 4000, 4001}), (std::vector<int64_t>{0, 0, 7, 4000, 4000}));
}

}  // namespace
}  // namespace vocalframe::synthesis
