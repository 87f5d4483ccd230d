#include "speech/asr_decoder/Qwen3AsrManager.h"

#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "runtime/VirtualExecutor.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeQwen3Models.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr_decoder {
namespace {

namespace Config = Qwen3AsrConfig;
using Config::Language;
using foundation::AppLogger;
using testing::FakeQwen3Models;
using testing::finishTask;

class Qwen3AsrManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLogger::setSystemLogSink(log);
    fakes.addTo(runtime, folder, R"({"Hi": 100, "\u0120there": 101, "language": 102})");
  }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }
  void load() {
    finishTask(main, [&] { return manager.loadModels(folder, runtime, {}); });
  }
  std::string transcribe(std::vector<float> samples, std::optional<std::string> language = std::nullopt) {
    return finishTask(main, [&] { return manager.transcribe(samples, language); });
  }

  tavrin::runtime::VirtualExecutor main;
  tavrin::foundation::CapturingLogSink log;
  foundation::FakeModelRuntime runtime;
  FakeQwen3Models fakes;
  std::filesystem::path folder = tavrin::testsupport::processSandbox() / "qwen3";
  Qwen3AsrManager manager{main};
};

TEST_F(Qwen3AsrManagerTest, PromptsWrapAudioPlaceholdersInChatTurns) {
  EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(2, std::nullopt),
            (std::vector<int32_t>{151644, 8948, 198, 151645, 198, 151644, 872, 198, 151669, 151676, 151676,
                                  151670, 151645, 198, 151644, 77091, 198}));
  EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(13, std::nullopt).size(), 28u);
  EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(13, Language::english).size(), 36u);
  EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(13, Language::cantonese).size(), 37u);
  EXPECT_EQ(Qwen3AsrManager::buildPromptTokens(0, std::nullopt).size(), 15u);
}

TEST_F(Qwen3AsrManagerTest, TranscribesThroughEncoderWindowsPromptAndGeneration) {
  EXPECT_THROW(transcribe(std::vector<float>(16000, 0.1f)), Qwen3AsrException);  // no models yet
  load();
  fakes.tokens = {102, Config::asrTextTokenId, 100, 101, 151645};
  // 25600 samples: 160 frames, windows of 100 and 60 frames, 13 + 8 audio rows.
  EXPECT_EQ(transcribe(std::vector<float>(25600, 0.1f), "JA"), "Hi there");
  ASSERT_EQ(fakes.windows.size(), 2u);
  EXPECT_EQ(fakes.windows[1].lastOfFirstBand, 0.0f);  // the short window is zero-padded
  const auto& prefill = fakes.passes.at(0);
  ASSERT_EQ(prefill.ids.size(), 23u + 21u);             // Japanese instruction and 21 audio rows
  EXPECT_EQ(prefill.ids[17], Config::audioPadTokenId);  // the first placeholder follows 17 ids
  // The encoder read the front end's rows of both windows (13 + 8) at once, and the
  // decoder got its rows (window value + row number) beside the placeholders.
  const float window = fakes.windows[0].first;
  ASSERT_EQ(prefill.audio.size(), 21u);
  EXPECT_EQ(prefill.audio[0], window);
  EXPECT_EQ(prefill.audio[12], window + 12.0f);
  EXPECT_EQ(prefill.audio[13], fakes.windows[1].first);
  EXPECT_EQ(prefill.audio[20], fakes.windows[1].first + 7.0f);

  fakes.passes.clear();
  fakes.tokens = {100, 151645};
  EXPECT_EQ(transcribe(std::vector<float>(16000, 0.1f), "Klingon"), "Hi");
  EXPECT_EQ(fakes.passes.at(0).ids.size(), 28u);
  const auto messages = log.messages();
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "Unknown language 'Klingon', using automatic detection"),
      messages.end());

  try {
    transcribe(std::vector<float>(159, 0.1f));
    FAIL() << "transcribed 159 samples";
  } catch (const Qwen3AsrException& error) {
    EXPECT_STREQ(error.what(), "Generation failed: Audio too short to extract mel spectrogram");
  }
}

// 39 full windows fill 507 positions: the prompt leaves the cache room for 3 tokens and
// the transcript is reported as cut short.
TEST_F(Qwen3AsrManagerTest, ATranscriptCutByTheCacheIsFlagged) {
  load();
  fakes.tokens = {100, 101, 101, 101};
  const auto mel = Qwen3AsrManager::MelRows(128, std::vector<float>(38 * 100, 0.2f));
  const auto result = finishTask(main, [&] { return manager.transcribeFromMel(mel, std::nullopt); });
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.text, "Hi there there");
  const auto messages = log.messages();
  EXPECT_NE(
      std::find(
          messages.begin(), messages.end(),
          "Transcript cut short: the prompt of 509 positions left the decoder's cache room for 3 tokens"),
      messages.end());
  const auto tooLong = Qwen3AsrManager::MelRows(128, std::vector<float>(39 * 100, 0.2f));
  EXPECT_THROW(finishTask(main, [&] { return manager.transcribeFromMel(tooLong, std::nullopt); }),
               Qwen3AsrException);
}

}  // namespace
}  // namespace vocalframe::asr_decoder
