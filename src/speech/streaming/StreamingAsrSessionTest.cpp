#include "speech/streaming/StreamingAsrSession.h"

#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "runtime/VirtualExecutor.h"
#include "speech/testing/ActorTasks.h"
#include "speech/testing/FakeStreamingEngine.h"

namespace vocalframe::streaming {
namespace {

using asr::AudioSource;
using foundation::AppLogger;
using testing::finishTask;

class StreamingAsrSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLogger::setSystemLogSink(log); }
  void TearDown() override { AppLogger::setSystemLogSink(tavrin::foundation::systemUnifiedLog()); }

  std::shared_ptr<StreamingAsrManager> create(AudioSource source, StreamingAsrConfig config) {
    return finishTask(main, [&] { return session.createStream(source, config); });
  }

  tavrin::runtime::VirtualExecutor main;
  tavrin::foundation::CapturingLogSink log;
  testing::FakeStreamingEngineSource engines;
  StreamingAsrSession session{main, engines};
};

TEST_F(StreamingAsrSessionTest, OneManagerPerSourceOnModelsLoadedOnce) {
  const auto microphone = create(AudioSource::microphone, StreamingAsrConfig::lowLatency());
  const auto again = create(AudioSource::microphone, StreamingAsrConfig::defaultConfig());
  EXPECT_EQ(again, microphone);
  EXPECT_EQ(again->config(), StreamingAsrConfig::lowLatency());
  const auto system = create(AudioSource::system, StreamingAsrConfig::defaultConfig());
  EXPECT_NE(system, microphone);
  EXPECT_EQ(engines.modelLoads, 1);
  EXPECT_EQ(finishTask(main, [&] { return system->source(); }), AudioSource::system);
  EXPECT_EQ(finishTask(main, [&] { return session.activeStreams(); }).size(), 2u);

  finishTask(main, [&] { return session.removeStream(AudioSource::system); });
  EXPECT_EQ(finishTask(main, [&] { return session.stream(AudioSource::system); }), nullptr);
  finishTask(main, [&] { return session.removeStream(AudioSource::system); });
  finishTask(main, [&] { return session.cleanup(); });
  EXPECT_TRUE(finishTask(main, [&] { return session.activeStreams(); }).empty());
  finishTask(main, [&] { return system->cancel(); });  // removed, still the caller's

  // After clean-up the next stream loads the models anew.
  const auto fresh = create(AudioSource::microphone, StreamingAsrConfig::lowLatency());
  EXPECT_EQ(engines.modelLoads, 2);
  finishTask(main, [&] { return session.cleanup(); });

  // (The construction line was written before the test's sink was in place.)
  const std::vector<std::string> expected = {
      "Loading ASR models for session...",
      "ASR models loaded successfully",
      "Creating new stream for source: microphone",
      "Stream already exists for source: microphone. Returning existing stream.",
      "Creating new stream for source: system",
      "Removed stream for source: system",
      "Cleaning up StreamingAsrSession...",
      "StreamingAsrManager cancelled",
      "Cancelled stream for source: microphone",
      "StreamingAsrSession cleanup complete",
  };
  std::vector<std::string> sessionLines;
  for (const auto& record : log.records()) {
    if (record.category == "StreamingSession" || record.message == "StreamingAsrManager cancelled")
      sessionLines.push_back(record.message);
  }
  sessionLines.resize(expected.size());
  EXPECT_EQ(sessionLines, expected);
}

TEST_F(StreamingAsrSessionTest, FailedLoadsAndStartsLeaveNothingBehind) {
  engines.loadFails = true;
  EXPECT_THROW(create(AudioSource::microphone, StreamingAsrConfig::lowLatency()), std::runtime_error);
  engines.loadFails = false;
  EXPECT_THROW(create(AudioSource::microphone, {0.0, 1.0, 0.0, 0.0, 0.0, 0.8}), StreamingAsrException);
  EXPECT_TRUE(finishTask(main, [&] { return session.activeStreams(); }).empty());
  finishTask(main, [&] { return session.initialize(); });  // already loaded by the second call
  EXPECT_EQ(engines.modelLoads, 2);
  finishTask(main, [&] { return session.cleanup(); });
}

}  // namespace
}  // namespace vocalframe::streaming
