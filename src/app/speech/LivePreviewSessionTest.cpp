#include <gtest/gtest.h>

#include <deque>

#include "app/AppStateTestKit.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionFakes.h"
#include "app/speech/LivePreview.h"
#include "pipeline/LiveTranscriptPreviewProvider.h"
#include "runtime/Completion.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using Phase = pipeline::LiveTranscriptPreviewPhase;
using PreviewState = pipeline::LiveTranscriptPreviewState;

// A decoder whose decodes end when the test says, like one that runs its work to the end even
// when the session that asked no longer wants it.
class ScriptedLivePreviewDecoder final : public pipeline::LiveTranscriptPreviewProviding {
 public:
  pipeline::TranscriptionEngineID engineID() const override {
    return pipeline::TranscriptionEngineID::parakeetV3;
  }
  const std::string& backendName() const override { return name_; }
  std::int64_t minimumAudioSamples() const override { return 16000; }
  runtime::Task<> prepare() override {
    if (failPrepare) throw std::runtime_error("models missing");
    co_return;
  }
  runtime::Task<std::string> transcribe(std::vector<float> samples) override {
    decoded.push_back(std::move(samples));
    runtime::Completion<std::string> result;
    pending.push_back(result);
    auto waiting = result.untilDone();
    std::string text = co_await waiting;
    co_return text;
  }
  void finish(const std::string& text) { next().resolve(text); }
  void fail() { next().reject(std::make_exception_ptr(std::runtime_error("decoder failed"))); }

  bool failPrepare = false;
  std::vector<std::vector<float>> decoded;
  std::deque<runtime::Completion<std::string>> pending;

 private:
  runtime::Completion<std::string> next() {
    auto first = pending.front();
    pending.pop_front();
    return first;
  }
  std::string name_ = "Scripted live preview";
};

// An app state with the preview switched on, outside the test runner's veto, over the
// scripted recorder and decoder.
struct LivePreviewRig {
  explicit LivePreviewRig(bool failPrepare = false) {
    decoder->failPrepare = failPrepare;
    kit.useLogOnVirtualClock(false);
    kit.services.recorder = recorder;
    kit.services.soundCueLoader = std::make_shared<testing::RecordingSoundCues>();
    kit.services.hostedByTestRunner = [] { return false; };
    kit.services.livePreviewProviderFactory = [this] { return decoder; };
    kit.devices->setDevices({testing::testInputDevice(1, "Built-in Microphone", true, false)}, 1);
    kit.defaults().setBool("liveTranscriptPreviewEnabled", true);
    state = kit.make();
    CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  }
  ~LivePreviewRig() {
    state.reset();
    // Decodes still running end now, so no task is left waiting on the decoder.
    while (!decoder->pending.empty()) decoder->finish("");
    kit.main.advance(10s);
  }
  LivePreviewRig(const LivePreviewRig&) = delete;
  LivePreviewRig& operator=(const LivePreviewRig&) = delete;

  // A recording of `samples` samples whose session has started.
  void startRecording(std::size_t samples = 0) {
    CaptureSessionTestKit::setState(state->captureSession(), app::State::recording);
    state->livePreview().startLiveTranscriptPreview();
    recorder->deliver(samples);
    kit.main.runUntilIdle();
  }
  // The level timer's tick, through the recording session's neighbours.
  void levelTick() {
    state->sessionNeighbours().requestInitialLivePreviewDecode(*state, recorder->sampleCount());
    kit.main.runUntilIdle();
  }
  void finish(const std::string& text) {
    decoder->finish(text);
    kit.main.runUntilIdle();
  }
  std::optional<PreviewState> preview() const { return state->livePreview().liveTranscriptPreview.get(); }
  std::size_t count(std::string_view code) { return kit.records(code).size(); }
  std::string metadata(std::string_view code, const std::string& key) {
    const auto found = kit.records(code);
    if (found.empty()) return "<none>";
    const auto at = found.back().metadata.find(key);
    return at == found.back().metadata.end() ? "<absent>" : at->second;
  }

  testing::AppStateKit kit{"live-preview"};
  std::shared_ptr<testing::ScriptedAudioRecording> recorder =
      std::make_shared<testing::ScriptedAudioRecording>();
  std::shared_ptr<ScriptedLivePreviewDecoder> decoder = std::make_shared<ScriptedLivePreviewDecoder>();
  std::shared_ptr<AppState> state;
};

TEST(LivePreviewSessionTest, TheLevelTimerAsksForTheFirstDecodeAtOneSecond) {
  for (const std::size_t samples : {15999U, 16000U}) {
    SCOPED_TRACE(samples);
    LivePreviewRig rig;
    rig.startRecording(samples);
    EXPECT_EQ(rig.preview(), (PreviewState{"", Phase::provisional}));
    EXPECT_EQ(rig.metadata("preview.session.start", "thresholdSamples"), "16000");
    EXPECT_EQ(rig.metadata("preview.session.start", "thresholdMs"), "1000");
    EXPECT_EQ(rig.metadata("preview.session.start", "intervalMs"), "400");
    EXPECT_EQ(rig.metadata("preview.session.start", "backoffIntervalMs"), "800");
    EXPECT_EQ(rig.metadata("preview.session.start", "engine"), "parakeetV3");
    rig.levelTick();
    EXPECT_EQ(rig.decoder->decoded.size(), samples == 16000U ? 1U : 0U);
    EXPECT_EQ(rig.state->livePreview().livePreviewInitialDecodeRequested, samples == 16000U);
  }
}

TEST(LivePreviewSessionTest, LongRecordingsDecodeOnlyTheirLastEightSeconds) {
  struct Case {
    std::size_t samples;
    std::string_view mode;
  };
  for (const Case c : {Case{127999, "full"}, Case{128000, "tail"}, Case{200000, "tail"}}) {
    SCOPED_TRACE(c.samples);
    LivePreviewRig rig;
    rig.startRecording();
    rig.recorder->deliver(c.samples - std::min<std::size_t>(c.samples, 128000), 0.1F);
    rig.recorder->deliver(std::min<std::size_t>(c.samples, 128000), 0.5F);
    rig.levelTick();
    ASSERT_EQ(rig.decoder->decoded.size(), 1U);
    const auto& decoded = rig.decoder->decoded.front();
    EXPECT_EQ(decoded.size(), std::min<std::size_t>(c.samples, 128000));
    EXPECT_EQ(decoded.front(), 0.5F);
    rig.finish("hello there");
    EXPECT_EQ(rig.preview(), (PreviewState{"hello there", Phase::provisional}));
    EXPECT_EQ(rig.metadata("preview.first_result", "mode"), c.mode);
    EXPECT_EQ(rig.metadata("preview.first_result", "trigger"), "immediate");
    EXPECT_EQ(rig.metadata("preview.first_result", "decodedSamples"), std::to_string(decoded.size()));
    EXPECT_EQ(rig.metadata("preview.first_result", "totalRecordedSamples"), std::to_string(c.samples));
    EXPECT_EQ(rig.metadata("preview.first_result", "newSamplesSinceLastDecode"), std::to_string(c.samples));
  }
}

TEST(LivePreviewSessionTest, ATickWaitsForMoreNewAudioInAPauseThanWhileSpeaking) {
  struct Case {
    std::string_view name;
    std::optional<std::chrono::milliseconds> speechAgo;
    bool detectedSpeech;
    std::size_t newSamples;
    bool decodes;
  };
  const Case cases[] = {
      {"recent speech, short of 0.3 s", 500ms, true, 4799, false},
      {"recent speech, 0.3 s", 500ms, true, 4800, true},
      {"pause, short of 0.8 s", 700ms, true, 12799, false},
      {"pause, 0.8 s", 700ms, true, 12800, true},
      {"no speech heard yet counts as recent", std::nullopt, false, 4800, true},
      {"speech heard but no time kept counts as a pause", std::nullopt, true, 4800, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LivePreviewRig rig;
    rig.startRecording(16000);
    rig.levelTick();
    rig.finish("hello");
    rig.recorder->deliver(c.newSamples);
    const auto tickAt = rig.kit.main.clock().now() + 400ms;
    if (c.speechAgo)
      CaptureSessionTestKit::progress(rig.state->captureSession()).lastSpeechDetectedAt =
          tickAt - *c.speechAgo;
    CaptureSessionTestKit::progress(rig.state->captureSession()).hasDetectedSpeechThisRecording =
        c.detectedSpeech;
    rig.kit.main.advance(400ms);
    ASSERT_EQ(rig.decoder->decoded.size(), c.decodes ? 2U : 1U);
    if (!c.decodes) continue;
    EXPECT_EQ(rig.decoder->decoded.back().size(), 16000 + c.newSamples);
  }
}

TEST(LivePreviewSessionTest, TwoOverrunsInARowBackTheTimerOffOnce) {
  LivePreviewRig rig;
  rig.startRecording(16000);
  rig.levelTick();
  rig.kit.main.advance(400ms);
  EXPECT_EQ(rig.metadata("preview.tick.skipped", "consecutiveOverruns"), "1");
  EXPECT_EQ(rig.count("preview.tick.backoff"), 0U);
  rig.kit.main.advance(400ms);
  EXPECT_EQ(rig.count("preview.tick.backoff"), 1U);
  EXPECT_EQ(rig.metadata("preview.tick.backoff", "intervalMs"), "800");
  EXPECT_EQ(rig.metadata("preview.tick.backoff", "backoffIntervalMs"), "800");
  EXPECT_EQ(rig.state->livePreview().livePreviewTickIntervalSeconds, 0.8);
  rig.kit.main.advance(400ms);
  EXPECT_EQ(rig.count("preview.tick.skipped"), 2U);
  rig.kit.main.advance(1600ms);
  EXPECT_EQ(rig.count("preview.tick.skipped"), 4U);
  EXPECT_EQ(rig.count("preview.tick.backoff"), 1U);
  EXPECT_EQ(rig.decoder->decoded.size(), 1U);
  // The decode that ran through every skipped tick was slow.
  rig.finish("hello");
  EXPECT_EQ(rig.metadata("preview.tick.slow", "tickDurationMs"), "2800");
}

TEST(LivePreviewSessionTest, FailuresBackOffAtOnceAndTheThirdInARowFreezes) {
  struct Case {
    std::string_view outcomes;  // f: a failed decode, s: a successful one
    bool frozen;
    std::string_view lastConsecutiveFailures;
  };
  for (const Case c :
       {Case{"f", false, "1"}, Case{"fff", true, "3"}, Case{"ffs", false, "2"}, Case{"ffsf", false, "1"}}) {
    SCOPED_TRACE(c.outcomes);
    LivePreviewRig rig;
    rig.startRecording(16000);
    rig.levelTick();
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
      if (i > 0) {
        rig.recorder->deliver(12800);
        rig.kit.main.advance(800ms);
        ASSERT_EQ(rig.decoder->pending.size(), 1U);
      }
      if (c.outcomes[i] == 'f') {
        rig.decoder->fail();
        rig.kit.main.runUntilIdle();
      } else {
        rig.finish("hello there");
      }
    }
    EXPECT_TRUE(rig.state->livePreview().livePreviewBackedOff);
    EXPECT_EQ(rig.state->livePreview().livePreviewTickIntervalSeconds, 0.8);
    EXPECT_EQ(rig.count("preview.tick.backoff"), 0U);
    EXPECT_EQ(rig.metadata("preview.decode.failed", "consecutiveFailures"), c.lastConsecutiveFailures);
    EXPECT_EQ(rig.metadata("preview.decode.failed", "error"), "decoder failed");
    EXPECT_EQ(rig.count("preview.session.frozen"), c.frozen ? 1U : 0U);
    ASSERT_TRUE(rig.preview());
    EXPECT_EQ(rig.preview()->phase, c.frozen ? Phase::frozen : Phase::provisional);
    // A frozen preview is not decoded again in this recording.
    const auto decodes = rig.decoder->decoded.size();
    rig.recorder->deliver(12800);
    rig.kit.main.advance(800ms);
    EXPECT_EQ(rig.decoder->decoded.size(), decodes + (c.frozen ? 0 : 1));
  }
}

TEST(LivePreviewSessionTest, AResultOfAnEndedSessionChangesNothing) {
  LivePreviewRig rig;
  rig.startRecording(16000);
  rig.levelTick();
  rig.state->livePreview().stopLiveTranscriptPreview(true, false, "recording_stopped");
  EXPECT_EQ(rig.preview(), (PreviewState{"", Phase::frozen}));
  rig.startRecording(16000);
  rig.levelTick();
  ASSERT_EQ(rig.decoder->pending.size(), 2U);
  rig.finish("stale words");
  EXPECT_EQ(rig.preview(), (PreviewState{"", Phase::provisional}));
  // The new session's decode still holds the slot: the next tick is an overrun.
  rig.kit.main.advance(400ms);
  EXPECT_EQ(rig.count("preview.tick.skipped"), 1U);
  rig.finish("fresh words");
  EXPECT_EQ(rig.preview(), (PreviewState{"fresh words", Phase::provisional}));
  EXPECT_EQ(rig.count("preview.first_result"), 1U);
}

TEST(LivePreviewSessionTest, StoppingFreezesOrClearsAsItsCallerAsks) {
  struct Case {
    std::string_view reason;
    std::optional<PreviewState> shown;
    bool stabiliserKept;
  };
  const Case cases[] = {
      {"recording_stopped", PreviewState{"hello there", Phase::frozen}, true},
      {"capture_finished", std::nullopt, false},
      {"provider_discarded", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    LivePreviewRig rig;
    rig.startRecording(16000);
    rig.levelTick();
    rig.finish("hello there");
    rig.recorder->deliver(4800);
    if (c.reason == "recording_stopped") {
      rig.state->sessionNeighbours().stopLiveTranscriptPreview(*rig.state, true, false, c.reason);
    } else if (c.reason == "capture_finished") {
      CaptureSessionTestKit::setState(rig.state->captureSession(), app::State::ready);
      rig.state->captureSession().resetCaptureState(false, false);
    } else {
      rig.state->setLiveTranscriptPreviewEnabled(false);
      EXPECT_FALSE(rig.state->livePreview().livePreviewProvider);
    }
    EXPECT_EQ(rig.preview(), c.shown);
    EXPECT_EQ(rig.state->livePreview().livePreviewStabilizer.lastHypothesisWords.empty(), !c.stabiliserKept);
    EXPECT_EQ(rig.metadata("preview.session.stop", "reason"), c.reason);
    EXPECT_FALSE(rig.state->livePreview().livePreviewTimer);
    rig.kit.main.advance(2s);
    EXPECT_EQ(rig.decoder->decoded.size(), 1U);
  }
}

TEST(LivePreviewSessionTest, TheFirstResultIsLoggedOncePerSession) {
  LivePreviewRig rig;
  CaptureSessionTestKit::progress(rig.state->captureSession()).recordingStartedAt =
      rig.kit.main.clock().now() - 1500ms;
  rig.startRecording(16000);
  rig.levelTick();
  rig.finish("   ");
  EXPECT_EQ(rig.count("preview.first_result"), 0U);
  for (const auto* text : {"hello", "hello there"}) {
    rig.recorder->deliver(4800);
    rig.kit.main.advance(400ms);
    rig.finish(text);
  }
  EXPECT_EQ(rig.count("preview.first_result"), 1U);
  EXPECT_EQ(rig.metadata("preview.first_result", "elapsedMs"), "1900");
  EXPECT_EQ(rig.preview(), (PreviewState{"hello there", Phase::provisional}));
}

TEST(LivePreviewSessionTest, TheDecoderIsMadeAndWarmedWhereTheSessionOrTheSettingNeedsIt) {
  struct Case {
    std::string_view trigger;
    bool failPrepare;
  };
  for (const Case c :
       {Case{"recording_start", false}, Case{"settings_toggle", false}, Case{"recording_start", true}}) {
    SCOPED_TRACE(std::string(c.trigger) + (c.failPrepare ? " failing" : ""));
    LivePreviewRig rig(c.failPrepare);
    if (c.trigger == "settings_toggle") {
      rig.state->setLiveTranscriptPreviewEnabled(false);
      CaptureSessionTestKit::setState(rig.state->captureSession(), app::State::recording);
      CaptureSessionTestKit::setRecordingStartupState(rig.state->captureSession(),
                                                      app::RecordingStartupState::active);
      rig.state->setLiveTranscriptPreviewEnabled(true);
      rig.kit.main.runUntilIdle();
    } else {
      rig.startRecording();
    }
    EXPECT_EQ(rig.preview(), (PreviewState{"", Phase::provisional}));
    EXPECT_EQ(rig.count("preview.session.start"), 1U);
    const auto code = c.failPrepare ? "preview.warmup.failed" : "preview.warmup.success";
    EXPECT_EQ(rig.metadata(code, "trigger"), c.trigger);
    EXPECT_EQ(rig.kit.records(code).back().message,
              c.failPrepare ? "Scripted live preview warmup failed" : "Scripted live preview ready");
    EXPECT_EQ(static_cast<bool>(rig.state->livePreview().livePreviewProvider), !c.failPrepare);
    if (c.failPrepare) {
      EXPECT_EQ(rig.metadata(code, "error"), "models missing");
    }
  }
}

TEST(LivePreviewSessionTest, NoPreviewUnderTheTestRunnerOrWithTheSettingOff) {
  for (const bool underRunner : {true, false}) {
    SCOPED_TRACE(underRunner);
    LivePreviewRig rig;
    if (underRunner) {
      rig.kit.services.hostedByTestRunner = {};
      rig.state = rig.kit.make();
    } else {
      rig.state->setLiveTranscriptPreviewEnabled(false);
    }
    rig.startRecording(16000);
    rig.levelTick();
    EXPECT_FALSE(rig.preview());
    EXPECT_FALSE(rig.state->livePreview().livePreviewProvider);
    EXPECT_EQ(rig.count("preview.session.stop"), 0U);
    EXPECT_TRUE(rig.decoder->decoded.empty());
  }
}

TEST(LivePreviewSessionTest, TheRecordingSessionStartsFeedsAndEndsThePreview) {
  LivePreviewRig rig;
  rig.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  rig.kit.main.runUntilIdle();
  rig.recorder->deliver(800);
  rig.kit.main.advance(50ms);
  ASSERT_EQ(rig.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  EXPECT_EQ(rig.count("preview.session.start"), 1U);
  rig.recorder->deliver(16000);
  rig.kit.main.advance(50ms);
  ASSERT_EQ(rig.decoder->decoded.size(), 1U);
  rig.finish("hello there");
  rig.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  // The text stays, frozen, while the transcription runs; the end of the capture removes it.
  EXPECT_EQ(rig.preview(), (PreviewState{"hello there", Phase::frozen}));
  rig.kit.main.advance(40s);
  EXPECT_NE(rig.state->captureSession().state().get(), app::State::transcribing);
  EXPECT_FALSE(rig.preview());
  std::vector<std::string> reasons;
  for (const auto& entry : rig.kit.records("preview.session.stop"))
    reasons.push_back(entry.metadata.at("reason"));
  EXPECT_EQ(reasons, (std::vector<std::string>{"recording_stopped", "capture_finished"}));
}

}  // namespace
}  // namespace tavrin::app
