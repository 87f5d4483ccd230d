#include "speech/synthesis/PocketTtsManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "speech/foundation/FakeModelRuntime.h"
#include "speech/synthesis/PocketTTSError.h"
#include "speech/testing/FakeModelHub.h"
#include "speech/testing/FakeSynthesisRepository.h"

namespace vocalframe::synthesis {
namespace {

namespace fs = std::filesystem;

class ManagerTest : public ::testing::Test {
 protected:
  static fs::path cache() { return fs::path(std::getenv("HOME")) / "manager-cache"; }
  static fs::path repository() { return cache() / "Models" / "pocket-tts"; }

  static void SetUpTestSuite() {
    fs::remove_all(cache());
    testing::writeFakeSynthesisRepository(repository());
  }

  ManagerTest() {
    testing::FakeSynthesisScript script;
    script.copyCaches = false;
    script.eosLogit = [](int step) { return step >= 1 ? 0.0f : -10.0f; };
    fakes = std::make_unique<testing::FakeSynthesisModels>(runtime, repository(), script);
  }

  void expectNotInitialized(const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "synthesized";
    } catch (const PocketTTSException& error) {
      EXPECT_EQ(error.code(), PocketTTSError::modelNotFound);
      EXPECT_EQ(std::string(error.what()), "Model PocketTTS model not initialized not found");
    }
  }

  foundation::FakeModelRuntime runtime;
  std::unique_ptr<testing::FakeSynthesisModels> fakes;
  testing::FakeModelHub hub;
  foundation::DownloadUtils downloads{hub, [](auto) {}};
  PocketTtsManager manager{{runtime, downloads}, cache()};
};

TEST_F(ManagerTest, RefusesSynthesisUntilInitializedAndAfterCleanup) {
  const fs::path file = fs::path(std::getenv("HOME")) / "speech.wav";
  testing::writeWholeFile(file, "older speech");
  EXPECT_FALSE(manager.isInitialized());
  expectNotInitialized([&] { manager.synthesize("hello"); });
  expectNotInitialized([&] { manager.synthesizeWithVoiceData("hello", {std::vector<float>(1024), 1}); });
  expectNotInitialized([&] { manager.synthesizeToFile("hello", file); });
  // A failed synthesis keeps the file that was there.
  EXPECT_EQ(testing::readWholeFile(file), "older speech");
  EXPECT_EQ(runtime.runCount(), 0);

  manager.initialize();
  EXPECT_TRUE(manager.isInitialized());
  manager.synthesizeToFile("hello", file);
  const std::string wav = testing::readWholeFile(file);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.size(), 44U + 6 * 1920 * 2);  // a short text: end at step 1, steps 0 to 5 decoded

  manager.cleanup();
  expectNotInitialized([&] { manager.synthesize("hello"); });
  const int loads = runtime.loadCount();
  manager.initialize();
  EXPECT_EQ(runtime.loadCount(), loads);
  EXPECT_FALSE(manager.synthesize("hello").empty());
}

TEST_F(ManagerTest, TheDefaultVoiceIsTheOneCurrentAtTheCall) {
  manager.initialize();
  manager.setDefaultVoice("nobody");
  EXPECT_THROW(manager.synthesize("hello"), PocketTtsConstantsLoader::LoadError);
  EXPECT_EQ(manager.synthesizeSamples("hello", "alba").frameCount, 6);
  manager.setDefaultVoice("alba");
  EXPECT_EQ(manager.synthesizeSamples("hello").frameCount, 6);
  manager.setDefaultVoice("nobody");
  EXPECT_FALSE(manager.synthesizeWithVoiceData("hello", {std::vector<float>(1024), 1}).empty());
}

TEST_F(ManagerTest, SynthesesRunAtOnceFromSeveralThreads) {
  manager.initialize();
  std::vector<std::thread> threads;
  std::vector<int> frames(3, 0);
  for (std::size_t i = 0; i < frames.size(); ++i)
    threads.emplace_back(
        [&, i] { frames[i] = manager.synthesizeSamples("one two three four five").frameCount; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(frames, (std::vector<int>{4, 4, 4}));
}

TEST_F(ManagerTest, ClonesWithoutInitializeAndSavesAndLoadsVoices) {
  auto sampleCounts = std::make_shared<std::vector<int64_t>>();
  runtime.addModel(repository() / "onnx" / "mimi_encoder.onnx", testing::fakeMimiEncoder(sampleCounts));
  testing::writeWholeFile(repository() / "onnx" / "mimi_encoder.onnx", "");
  EXPECT_FALSE(manager.isMimiEncoderCached());
  const PocketTtsVoiceData voice = manager.cloneVoiceFromSamples(std::vector<float>(48000, 0.1f));
  EXPECT_TRUE(manager.isMimiEncoderCached());
  EXPECT_EQ(voice.promptLength, 25);
  const fs::path voiceFile = fs::path(std::getenv("HOME")) / "voices" / "mine.bin";
  fs::create_directories(voiceFile.parent_path());
  manager.saveVoice(voice, voiceFile);
  EXPECT_EQ(manager.loadVoice(voiceFile), voice);
  EXPECT_TRUE(hub.requests().empty());
  fs::remove(repository() / "onnx" / "mimi_encoder.onnx");
}

}  // namespace
}  // namespace vocalframe::synthesis
