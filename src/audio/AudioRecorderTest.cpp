#include "audio/AudioRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/FakeAudioInputUnits.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadPool.h"
#include "runtime/VirtualExecutor.h"

namespace tavrin::audio {
namespace {

struct LoggedEvent {
  std::string code;
  LogMetadata metadata;
};

class EventLog {
 public:
  LogFunction function() {
    return [this](std::string_view category, LogLevel, std::string_view code, std::string_view,
                  const LogMetadata& m) {
      std::lock_guard guard(mutex_);
      EXPECT_EQ(category, "audio");
      events_.push_back({std::string(code), m});
    };
  }
  std::vector<std::string> codes() const {
    std::lock_guard guard(mutex_);
    std::vector<std::string> result;
    for (const auto& e : events_) result.push_back(e.code);
    return result;
  }
  // The metadata of the latest event with this code.
  LogMetadata metadata(std::string_view code) const {
    std::lock_guard guard(mutex_);
    for (auto e = events_.rbegin(); e != events_.rend(); ++e)
      if (e->code == code) return e->metadata;
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedEvent> events_;
};

// Outcome of one start, run as a task on the virtual executor.
struct StartOutcome {
  bool finished = false;
  std::optional<RecorderError> error;
};

class AudioRecorderTest : public ::testing::Test {
 protected:
  std::shared_ptr<StartOutcome> start(std::optional<AudioDeviceID> device = std::nullopt,
                                      bool meterOnly = false) {
    auto outcome = std::make_shared<StartOutcome>();
    runtime::spawn(main, [this, outcome, device, meterOnly]() -> runtime::Task<> {
      try {
        auto started = recorder.startRecording(false, false, device, meterOnly);
        co_await started;
      } catch (const RecorderError& error) {
        outcome->error = error;
      }
      outcome->finished = true;
    });
    main.runUntilIdle();
    return outcome;
  }
  // 10 ms of 48 kHz stereo at a constant level per channel.
  void deliverChunk(float left, float right) {
    std::vector<float> chunk;
    for (int f = 0; f < 480; ++f) {
      chunk.push_back(f % 2 ? left : -left);
      chunk.push_back(f % 2 ? right : -right);
    }
    ASSERT_TRUE(units.deliver(chunk));
  }

  runtime::VirtualExecutor main;
  FakeAudioInputUnits units;
  EventLog log;
  AudioRecorder recorder{units, main, main, log.function()};
};

TEST_F(AudioRecorderTest, FreshStartRecordsAndStopReleasesTheUnit) {
  const auto outcome = start();
  ASSERT_TRUE(outcome->finished);
  ASSERT_FALSE(outcome->error);
  EXPECT_TRUE(recorder.hasLiveUnit());
  EXPECT_EQ(recorder.currentRouteDiagnostics(), (AudioRouteDiagnostics{48'000, 2, "standard"}));
  const auto started = log.metadata("audio.recording.start");
  EXPECT_EQ(started.at("boundInputDeviceID"), "systemDefault");
  EXPECT_EQ(started.at("deviceID"), "1");
  EXPECT_EQ(started.at("sampleRate"), "48000");
  EXPECT_EQ(started.at("micStatus"), "authorized");

  for (int i = 0; i < 100; ++i) deliverChunk(0.2F, 0.2F);
  EXPECT_GT(recorder.currentLevel(), 0.1F);
  EXPECT_EQ(recorder.sampleCount(), 16'000U);
  const auto samples = recorder.stopRecording();
  EXPECT_EQ(samples.size(), 16'000U);
  EXPECT_FALSE(recorder.hasLiveUnit());
  EXPECT_EQ(units.liveUnitCount(), 0);
  EXPECT_FALSE(recorder.currentRouteDiagnostics());
  EXPECT_EQ(recorder.health(), (AudioRecordingHealth{100, 0, 0, true, 0}));
  const auto stopped = log.metadata("audio.recording.stop");
  EXPECT_EQ(stopped.at("durationSeconds"), "1.0");
  EXPECT_EQ(stopped.at("receivedAudio"), "true");
}

TEST_F(AudioRecorderTest, WarmUnitIsReusedWithoutOpeningAgain) {
  start(7);
  EXPECT_EQ(units.lastRequestedDevice(), 7U);
  deliverChunk(0.3F, 0.3F);
  EXPECT_EQ(recorder.stopKeepingWarm().size(), 160U);
  deliverChunk(0.3F, 0.3F);  // metered, not kept
  EXPECT_GT(recorder.currentLevel(), 0.0F);
  EXPECT_EQ(recorder.sampleCount(), 0U);

  const auto outcome = start(9);
  ASSERT_TRUE(outcome->finished && !outcome->error);
  EXPECT_EQ(units.openCount(), 1);
  deliverChunk(0.3F, 0.3F);
  EXPECT_EQ(recorder.stopKeepingWarm().size(), 160U);
  EXPECT_TRUE(recorder.stopRecording().empty());
  recorder.setMeterOnly(false);
  EXPECT_EQ(units.liveUnitCount(), 0);
  EXPECT_EQ(log.codes(), (std::vector<std::string>{"audio.input.direct_bind_applied", "audio.recording.start",
                                                   "audio.recording.stop_warm", "audio.recording.start_warm",
                                                   "audio.recording.stop_warm", "audio.recording.stop"}));
}

TEST_F(AudioRecorderTest, StartFailuresReachTheCallerAndLeaveTheRecorderIdle) {
  struct Case {
    RecorderError error;
    std::string description;
  };
  const std::vector<Case> cases = {
      {RecorderError(RecorderError::Kind::noInputDevice), "No microphone detected"},
      {RecorderError(RecorderError::Kind::staleHardwareFormat),
       "Audio device still settling. Please try again."},
      {RecorderError::inputDeviceBindingFailed(5), "Could not bind to microphone (OSStatus 5)"},
      {RecorderError::inputDeviceBindingFailed(std::nullopt), "Could not bind to microphone"},
      {RecorderError::osStatus("pa_stream_connect_record", -3),
       "pa_stream_connect_record failed with OSStatus -3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    units.failNextOpen(c.error);
    const auto outcome = start(4);
    ASSERT_TRUE(outcome->finished);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(*outcome->error, c.error);
    EXPECT_EQ(outcome->error->errorDescription(), c.description);
    EXPECT_FALSE(recorder.hasLiveUnit());
    EXPECT_EQ(log.metadata("audio.engine.start_failed").at("error"), c.description);
  }
}

TEST_F(AudioRecorderTest, ALostStreamIsReported) {
  std::vector<std::string> reasons;
  recorder.setInputFailureHandler([&](const std::string& reason) { reasons.push_back(reason); });
  start();
  ASSERT_TRUE(units.failLiveUnit("source removed"));
  EXPECT_EQ(reasons, std::vector<std::string>{"source removed"});
}

TEST_F(AudioRecorderTest, AWarmUnitWhoseStreamEndedIsReleasedAndNeverStartsWarm) {
  start();
  recorder.stopKeepingWarm();
  ASSERT_TRUE(units.failLiveUnit("source removed"));
  EXPECT_FALSE(recorder.hasLiveUnit());
  main.runUntilIdle();
  EXPECT_EQ(units.liveUnitCount(), 0);

  units.failNextOpen(RecorderError(RecorderError::Kind::noInputDevice));
  auto outcome = start();
  ASSERT_TRUE(outcome->finished && outcome->error);
  EXPECT_EQ(*outcome->error, RecorderError(RecorderError::Kind::noInputDevice));
  EXPECT_FALSE(recorder.hasLiveUnit());

  outcome = start();
  ASSERT_TRUE(outcome->finished && !outcome->error);
  EXPECT_TRUE(recorder.hasLiveUnit());
  deliverChunk(0.3F, 0.3F);
  EXPECT_EQ(recorder.stopRecording().size(), 160U);
  const auto codes = log.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "audio.recording.start_warm"), 0);
}

TEST(AudioRecorderWatchdogTest, BlockedSetUpTimesOutAndItsLateUnitIsUndone) {
  runtime::VirtualExecutor main;
  runtime::ThreadPool engine(1);
  FakeAudioInputUnits units;
  EventLog log;
  AudioRecorder recorder(units, engine, main, log.function());
  units.blockOpens();

  auto outcome = std::make_shared<StartOutcome>();
  runtime::spawn(main, [&recorder, outcome]() -> runtime::Task<> {
    try {
      auto started = recorder.startRecording(true, false, std::nullopt, false);
      co_await started;
    } catch (const RecorderError& error) {
      outcome->error = error;
    }
    outcome->finished = true;
  });
  main.runUntilIdle();
  while (units.blockedOpenCount() == 0) std::this_thread::yield();

  main.advance(std::chrono::milliseconds(4'900));
  EXPECT_FALSE(outcome->finished);
  main.advance(std::chrono::milliseconds(100));
  main.runUntilIdle();
  ASSERT_TRUE(outcome->finished);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->errorDescription(), "Audio engine start timed out");

  units.unblockOpens();
  EXPECT_FALSE(recorder.hasLiveUnit());  // waits for the set-up, which drops its late unit
  EXPECT_EQ(units.liveUnitCount(), 0);
  const auto codes = log.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "audio.engine.start_timeout"), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "audio.recording.start"), 0);
}

}  // namespace
}  // namespace tavrin::audio
