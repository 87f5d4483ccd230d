#include "speech/asr_decoder/Qwen3StreamingManager.h"

#include <gtest/gtest.h>

#include "runtime/VirtualExecutor.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeQwen3Models.h"
#include "testsupport/TestEnvironment.h"

namespace vocalframe::asr_decoder {
namespace {

using testing::FakeQwen3Models;
using testing::finishTask;
constexpr int32_t kStreamingStop = 151645;

class Qwen3StreamingManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = tavrin::testsupport::processSandbox() / "qwen3-streaming";
    fakes.addTo(runtime, folder, R"({"one": 1, "two": 2, "three": 3})");
    finishTask(main, [&] { return asr.loadModels(folder, runtime, {}); });
  }
  std::optional<Qwen3StreamingResult> add(double seconds) {
    return finishTask(main, [&] {
      return streaming.addAudio(std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1f));
    });
  }

  tavrin::runtime::VirtualExecutor main;
  foundation::FakeModelRuntime runtime;
  FakeQwen3Models fakes;
  Qwen3AsrManager asr{main};
  Qwen3StreamingManager streaming{main, asr, {1.0, 2.0, 3.0, std::nullopt}};
};

TEST_F(Qwen3StreamingManagerTest, TranscribesTheWholeWindowEveryChunkAndFinishesOnce) {
  fakes.tokens = {1, kStreamingStop, 2, kStreamingStop, 3, kStreamingStop};
  std::vector<std::optional<double>> durations;
  for (int piece = 0; piece < 8; ++piece) {
    const auto result = add(0.5);
    durations.push_back(result ? std::optional(result->audioDuration) : std::nullopt);
    if (result) {
      EXPECT_FALSE(result->isFinal);
    }
  }
  // Every 2 s of new audio; from 3 s on the window keeps its last 3 s.
  EXPECT_EQ(durations, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt, 2.0,
                                                           std::nullopt, std::nullopt, std::nullopt, 3.0}));
  EXPECT_EQ(finishTask(main, [&] { return streaming.currentTranscript(); }), "two");
  // Right after a transcription finish only hands over the last transcript.
  const auto final = finishTask(main, [&] { return streaming.finish(); });
  EXPECT_EQ(final.transcript, "two");
  EXPECT_TRUE(final.isFinal);
  EXPECT_EQ(final.audioDuration, 3.0);
  EXPECT_EQ(fakes.tokens.front(), 3);  // no third transcription
  EXPECT_EQ(finishTask(main, [&] { return streaming.currentTranscript(); }), "");
  EXPECT_EQ(finishTask(main, [&] { return streaming.bufferedDuration(); }), 0.0);

  add(0.5);  // below the minimum: finish transcribes nothing
  const auto short_ = finishTask(main, [&] { return streaming.finish(); });
  EXPECT_EQ(short_.transcript, "");
  EXPECT_EQ(fakes.tokens.front(), 3);
}

// A reset or finish while the recogniser works ends that stream: the transcription that
// completes afterwards must not become the new stream's transcript.
TEST_F(Qwen3StreamingManagerTest, ATranscriptionOverrunByAResetOrFinishIsDropped) {
  struct Case {
    const char* name;
    bool finishInstead;
  };
  for (const Case& c : {Case{"reset", false}, Case{"finish", true}}) {
    fakes.tokens = {1, kStreamingStop, 2, kStreamingStop};
    std::optional<std::optional<Qwen3StreamingResult>> added;
    std::optional<Qwen3StreamingResult> finished;
    tavrin::runtime::spawn(main, [&]() -> tavrin::runtime::Task<> {
      auto adding = streaming.addAudio(std::vector<float>(32000, 0.1f));
      added = co_await adding;
    });
    tavrin::runtime::spawn(main, [&]() -> tavrin::runtime::Task<> {
      if (c.finishInstead) {
        auto finishing = streaming.finish();
        finished = co_await finishing;
      } else {
        auto resetting = streaming.reset();
        co_await resetting;
      }
    });
    main.runUntilIdle();
    ASSERT_TRUE(added) << c.name;
    EXPECT_FALSE(*added) << c.name;
    if (finished) {
      EXPECT_EQ(finished->transcript, "two") << c.name;  // its own transcription
    }
    EXPECT_EQ(finishTask(main, [&] { return streaming.currentTranscript(); }), "") << c.name;
    EXPECT_EQ(finishTask(main, [&] { return streaming.bufferedDuration(); }), 0.0) << c.name;
    finishTask(main, [&] { return streaming.reset(); });
  }
}

TEST_F(Qwen3StreamingManagerTest, AFailedTranscriptionKeepsTheAudioForTheNextTry) {
  Qwen3AsrManager unloaded(main);
  Qwen3StreamingManager stream(main, unloaded, {});
  EXPECT_FALSE(finishTask(main, [&] { return stream.addAudio(std::vector<float>(16000, 0.1f)); }));
  try {
    finishTask(main, [&] { return stream.finish(); });
    FAIL() << "finished without models";
  } catch (const Qwen3AsrException& error) {
    EXPECT_STREQ(error.what(), "Generation failed: Models not loaded");
  }
  EXPECT_EQ(finishTask(main, [&] { return stream.bufferedDuration(); }), 1.0);
}

}  // namespace
}  // namespace vocalframe::asr_decoder
