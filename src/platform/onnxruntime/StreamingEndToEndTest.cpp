// The sliding-window streaming recogniser on the real engine and runtime: the default
// preset's 17 s first window and 27 s later windows decoded whole by the tiny recogniser
// whose signal length is free, the repeated word of the overlapping flush dropped.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/onnxruntime/OnnxTestSupport.h"
#include "platform/onnxruntime/TinyOnnxModels.h"
#include "runtime/VirtualExecutor.h"
#include "speech/asr/AsrModels.h"
#include "speech/streaming/StreamingAsrManager.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeModelHub.h"

namespace vocalframe::platform::testing {
namespace {

using streaming::StreamingAsrConfig;
using streaming::StreamingAsrManager;
using streaming::StreamingTranscriptionUpdate;
using vocalframe::testing::finishTask;

// 32 s of silence with "hello" at frames 2 and 3, and "hello world" at frames 300 to 302
// (from sample 384000: in the second window's centre and again in the flush).
std::vector<float> speech() {
  std::vector<float> samples(512000, 0.0f);
  for (const auto& [frame, token] : {std::pair{2, 1.0f}, std::pair{3, 2.0f}, std::pair{300, 1.0f},
                                     std::pair{301, 2.0f}, std::pair{302, 3.0f}}) {
    const auto begin = samples.begin() + frame * 1280;
    std::fill(begin, begin + 1280, token);
  }
  return samples;
}

TEST_F(OnnxRuntimeTest, StreamingWindowsOfTheDefaultPresetDecodeWhole) {
  const auto models = folder / asr::AsrModels::folderName(asr::AsrModelVersion::v3);
  writePublishedRecogniser(models, 5);
  std::ofstream(models / "vocab.txt") << "<unk> 0\n\u2581he 1\nllo 2\n\u2581world 3\n<blk> 4\n";
  vocalframe::testing::FakeModelHub hub;
  foundation::DownloadUtils downloads(hub, [](auto) {});
  const asr::AsrModelSources sources{*runtime, downloads};
  const asr::AsrModels loaded = asr::AsrModels::load(models, sources);

  tavrin::runtime::VirtualExecutor main;
  streaming::AsrManagerEngineSource engines(sources);
  StreamingAsrManager manager(main, engines, StreamingAsrConfig::defaultConfig());
  finishTask(main, [&] { return manager.startWithModels(loaded, asr::AudioSource::microphone); });
  auto updates = std::make_shared<std::vector<StreamingTranscriptionUpdate>>();
  tavrin::runtime::spawn(
      main, [stream = manager.transcriptionUpdates(), updates]() mutable -> tavrin::runtime::Task<> {
        while (true) {
          auto next = stream.next();
          auto update = co_await next;
          if (!update) break;
          updates->push_back(std::move(*update));
        }
      });
  const std::vector<float> audio = speech();
  for (std::size_t at = 0; at < audio.size(); at += 16000) {
    manager.streamAudio(foundation::AudioPCMBuffer::withFloatSamples(
        {}, std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                               audio.begin() + static_cast<std::ptrdiff_t>(at + 16000))));
  }
  main.runUntilIdle();
  ASSERT_EQ(updates->size(), 2u);  // [0, 17 s) and the 27 s window [5 s, 32 s)
  EXPECT_EQ((*updates)[0].text, "hello");
  // Its "hello" repeats the end of the tokens before and is dropped by the engine.
  EXPECT_EQ((*updates)[1].text, "world");
  ASSERT_EQ((*updates)[1].tokenTimings.size(), 1u);
  EXPECT_NEAR((*updates)[1].tokenTimings[0].startTime, 302 * 0.08, 0.08);
  EXPECT_TRUE((*updates)[1].isConfirmed);

  EXPECT_EQ(finishTask(main, [&] { return manager.finish(); }), "hello world");
  ASSERT_EQ(updates->size(), 3u);  // the flush [20 s, 32 s) finds "hello world" again and drops it
  EXPECT_EQ((*updates)[2].text, "");
  EXPECT_EQ(finishTask(main, [&] { return manager.confirmedTranscript(); }), "hello");
  finishTask(main, [&] { return manager.cancel(); });
}

}  // namespace
}  // namespace vocalframe::platform::testing
