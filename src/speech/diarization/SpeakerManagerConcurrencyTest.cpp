// Assignment, lookups and removal on one speaker database from several threads
// at once; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/CapturingLogSink.h"
#include "speech/diarization/SpeakerManager.h"

namespace vocalframe::diarization {
namespace {

std::vector<float> voice(std::size_t axis) {
  std::vector<float> embedding(256, 0.0f);
  embedding[axis % 256] = 1.0f;
  return embedding;
}

TEST(SpeakerManagerConcurrency, AssignmentLookupAndRemovalRunSideBySide) {
  // Only info lines are logged, so nothing reaches standard error, where a race report goes.
  tavrin::foundation::CapturingLogSink log;
  foundation::AppLogger::setSystemLogSink(log);
  SpeakerManager manager(0.5f, 0.3f, 1.0f, 2.0f);
  std::atomic<int> assigned = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (manager.assignSpeaker(voice(static_cast<std::size_t>(t * 40 + i % 40)), 2.0f)) ++assigned;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 400; ++i) {
      manager.findSpeaker(voice(static_cast<std::size_t>(i % 120)));
      manager.findMatchingSpeakers(voice(static_cast<std::size_t>(i % 120)), 1.5f);
      for (const auto& speaker : manager.getSpeakerList()) (void)speaker->id();
      (void)manager.globalStatistics();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) {
      const std::string id = std::to_string(i % 50 + 1);
      manager.removeSpeakers([&id](const Speaker& speaker) { return speaker.id() == id; }, false);
      manager.removeSpeakers([](const Speaker& speaker) { return speaker.updateCount > 3; });
      manager.setSpeakerThreshold(i % 2 == 0 ? 0.5f : 0.6f);
    }
  });
  for (auto& thread : threads) thread.join();
  foundation::AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog());

  EXPECT_EQ(assigned.load(), 600);
  // Ids are never reused: every stored id lies below the next one.
  for (const auto& id : manager.speakerIds()) EXPECT_LT(std::stoll(id), manager.nextSpeakerId());
}

}  // namespace
}  // namespace vocalframe::diarization
