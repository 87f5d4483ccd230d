// A dictation's pass and a recovery's pass on one detector from two threads at
// once: the detector's queue must keep them apart, because the model step
// reuses the model's buffers. The scripted step writes a shared buffer as the
// real one does, so ThreadSanitizer sees any overlap.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pipeline/VoiceActivityDetector.h"
#include "runtime/ThreadPool.h"
#include "testsupport/RunTask.h"

namespace tavrin::pipeline {
namespace {

TEST(VoiceActivityDetectorTsanTest, PipelineAndRecoveryPassesNeverOverlap) {
  std::vector<float> modelBuffer(kVADModelInputSamples);  // shared by every step, unguarded on purpose
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  auto processor =
      std::make_unique<VADProcessor>([&](std::span<const float> input, std::span<float, kVADStateSize> hidden,
                                         std::span<float, kVADStateSize>) {
        if (running.fetch_add(1) != 0) overlapped = true;
        std::copy(input.begin(), input.end(), modelBuffer.begin());
        hidden[0] += modelBuffer[kVADContextSamples];
        running.fetch_sub(1);
        return modelBuffer[kVADContextSamples] > 0.5f ? 0.9f : 0.1f;
      });
  runtime::ThreadPool background(4);
  VoiceActivityDetector detector(std::move(processor), background);

  const std::vector<float> speech(20 * kVADChunkSamples, 0.75f);
  const std::vector<float> quiet(6 * kVADChunkSamples, 0.25f);
  std::vector<int> speechChunks(2), probeChunks(2);
  auto caller = [&](int index) {
    for (int round = 0; round < 5; ++round) {
      speechChunks[static_cast<std::size_t>(index)] +=
          testsupport::runTask<VADResult>([&](auto&, auto&) -> runtime::Task<VADResult> {
            auto pass = detector.process(speech);
            co_return co_await pass;
          }).speechChunkCount;
      probeChunks[static_cast<std::size_t>(index)] +=
          testsupport::runTask<VADProbeResult>([&](auto&, auto&) -> runtime::Task<VADProbeResult> {
            auto probe = detector.probe(quiet);
            co_return co_await probe;
          }).totalChunkCount;
    }
  };
  std::thread pipeline(caller, 0);
  std::thread recovery(caller, 1);
  pipeline.join();
  recovery.join();

  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(speechChunks, (std::vector<int>{100, 100}));
  EXPECT_EQ(probeChunks, (std::vector<int>{30, 30}));
}

}  // namespace
}  // namespace tavrin::pipeline
