#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/audio/AudioInput.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/RecordingBackups.h"
#include "app/session/SessionTestHarness.h"
#include "app/session/ShortcutPress.h"
#include "app/settings/SettingsKeys.h"
#include "app/startup/Permissions.h"
#include "audio/RecordingBackup.h"
#include "foundation/ChildProcess.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/StderrCapture.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using testing::SessionHarness;
using State = app::State;

void armStopFixtureRecording(SessionHarness& h) {
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.kit.main.runUntilIdle();
  h.deliverAndArm(800);
  ASSERT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
}

TEST(RecordingStopTest, RecordingsOf4800SamplesOrFewerAreTooShort) {
  for (const std::size_t count : {4800U, 4801U}) {
    SCOPED_TRACE(count);
    SessionHarness h;
    armStopFixtureRecording(h);
    h.recorder->samples.assign(count, 0.2F);
    const auto epoch = h.state->captureSession().progress().captureEpoch;
    h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
    h.kit.main.runUntilIdle();
    const bool tooShort = count == 4800U;
    EXPECT_EQ(h.records("recording.too_short").size(), tooShort ? 1U : 0U);
    if (tooShort) {
      EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
      EXPECT_FALSE(h.state->captureSession().recordingAttemptID());
      EXPECT_FALSE(h.state->captureSession().activeCaptureIntent());
      EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(),
                TransientPillState(TransientPillState::Simple::tooShort));
      const auto entries = h.state->transcriptionHistory().entries();
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries.front().eventType, library::ActivityEventType::captureTooShort);
      EXPECT_EQ(entries.front().outcome, library::TranscriptionOutcome::tooShort);
      EXPECT_TRUE(h.neighbours->handOffs.empty());
      h.advance(1100ms);
      EXPECT_FALSE(h.state->pillPresenter().transientFeedback().get());
      continue;
    }
    EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
    ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
    const auto& handOff = h.neighbours->handOffs[0];
    EXPECT_EQ(handOff.samples.size(), count);
    EXPECT_EQ(handOff.captureEpoch, epoch);
    EXPECT_FALSE(handOff.isRetry);
    EXPECT_EQ(handOff.backupID, h.metadata("backup.saved", "backupID"));
    EXPECT_EQ(h.metadata("transcription.start", "mode"), "toggle");
    EXPECT_EQ(h.metadata("transcription.start", "durationSeconds"), "0.3");
  }
}

// A capture writes its growing backup every two seconds, so a crash keeps all but the last
// seconds; its stop replaces it with the whole recording's backup, and the recovery of
// stranded recordings leaves every backup of this run alone.
TEST(RecordingStopTest, ACaptureKeepsAGrowingBackupThatItsStopReplaces) {
  SessionHarness h;
  armStopFixtureRecording(h);
  const auto folder = h.state->environment().directories().recordingBackupDirectory();
  const auto heardWhileArming = h.recorder->samples.size();
  for (int second = 0; second < 5; ++second) {
    h.recorder->deliver(16000, 0.25F);
    h.advance(1000ms);
  }
  auto pending = audio::RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_EQ(pending[0].second.recordingInProgress, true);
  EXPECT_GE(pending[0].second.durationSeconds, 4.0) << "all but the last two seconds are on disk";
  const auto live = pending[0].first;
  const auto samples = audio::RecordingBackup::loadSamples(live, folder);
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(pending[0].second.sampleCount));
  ASSERT_GT(samples.size(), heardWhileArming);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), h.recorder->samples.begin()))
      << "as the recorder heard it";
  EXPECT_TRUE(h.state->recordingBackups().isRecordingBackupOfThisRun(live))
      << "the recovery leaves the live backup";

  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  h.kit.main.runUntilIdle();
  pending = audio::RecordingBackup::loadPendingRecordings(folder);
  ASSERT_EQ(pending.size(), 1U);
  EXPECT_NE(pending[0].first, live);
  EXPECT_EQ(pending[0].second.recordingInProgress, std::nullopt);
  EXPECT_EQ(pending[0].second.sampleCount, static_cast<std::int64_t>(heardWhileArming + 5 * 16000));
  EXPECT_TRUE(h.state->recordingBackups().isRecordingBackupOfThisRun(pending[0].first))
      << "held by the transcription";
  EXPECT_FALSE(h.state->recordingBackups().isRecordingBackupOfThisRun("0DE6B1B1-2D7E-4E7A-8C8A-6B8F0E1C5A11"))
      << "a backup of an earlier run is stranded";
}

// On a disk too full for the recording's backups, the growing one and then the whole one fail:
// the pill says once that the dictation is not backed up, stderr says each failure, and the
// recording still goes to transcription.
TEST(RecordingStopTest, BackupsTheDiskCannotHoldAreSaidOnceOnThePillAndOnStderr) {
  SessionHarness h;
  armStopFixtureRecording(h);
  testsupport::FileSizeLimit full(16);
  testsupport::StderrCapture stderrLines;
  h.recorder->deliver(16000, 0.25F);
  h.advance(2100ms);
  const auto card = h.state->pillPresenter().pillErrorState().get();
  ASSERT_TRUE(card) << "the growing backup's failure";
  EXPECT_EQ(card->kind, PillErrorState::Kind::diskWriteFailed);
  EXPECT_EQ(card->title, "Not enough disk space");
  EXPECT_NE(card->body.find("not backed up"), std::string::npos) << card->body;
  h.state->pillPresenter().dismissPillError();

  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  h.kit.main.runUntilIdle();
  const auto said = stderrLines.finish();
  EXPECT_NE(said.find("could not write the growing recording backup"), std::string::npos) << said;
  EXPECT_NE(said.find("could not write the recording backup"), std::string::npos) << said;
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get()) << "said once";
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_FALSE(h.neighbours->handOffs[0].backupID);
  EXPECT_EQ(h.records("backup.save_failed").size(), 1U);
}

// Run only as the child of the test below: five and a half seconds recorded (the growing
// backup flushed at two and four), then the stop, where TAVRIN_TEST_KILL_AT kills the process.
// It says where its backups go and how many samples the recorder held.
TEST(RecordingStopChild, DISABLED_RecordsFiveAndAHalfSecondsAndStops) {
  SessionHarness h;
  armStopFixtureRecording(h);
  for (int second = 0; second < 5; ++second) {
    h.recorder->deliver(16000, 0.25F);
    h.advance(1000ms);
  }
  h.recorder->deliver(8000, 0.5F);
  std::printf("root=%s\nfolder=%s\nrecorded=%zu\n", h.state->environment().cleanupRootURL()->c_str(),
              h.state->environment().directories().recordingBackupDirectory().c_str(),
              h.recorder->samples.size());
  std::fflush(stdout);
  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
}

// A kill at the stop keeps the whole recording, and only once: killed after the recording's
// last seconds were appended to the growing backup, that backup holds every sample; killed
// after the whole recording's backup is written, before the growing one is removed, the
// listing the recovery reads offers the recording once, from the whole backup.
TEST(RecordingStopTest, AKillAtTheStopLeavesTheWholeRecordingOnce) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  ASSERT_FALSE(error);
  for (const std::string moment : {"stop.tail-appended", "stop.whole-backup-saved"}) {
    SCOPED_TRACE(moment);
    const auto child = foundation::runAndCollect(
        "/usr/bin/env", {"TAVRIN_TEST_KILL_AT=" + moment, self.string(), "--gtest_also_run_disabled_tests",
                         "--gtest_filter=RecordingStopChild.DISABLED_RecordsFiveAndAHalfSecondsAndStops"});
    ASSERT_EQ(child.exitStatus, 128 + 9) << child.output;
    const auto said = [&](const std::string& key) {
      const auto at = child.output.find(key + "=");
      return at == std::string::npos ? std::string()
                                     : child.output.substr(at + key.size() + 1,
                                                           child.output.find('\n', at) - at - key.size() - 1);
    };
    const std::filesystem::path folder = said("folder");
    const auto recorded = std::stoll(said("recorded"));
    ASSERT_GT(recorded, 5 * 16000);
    const auto pending = audio::RecordingBackup::loadPendingRecordings(folder);
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].second.sampleCount, recorded) << "every sample the recorder held";
    EXPECT_EQ(pending[0].second.recordingInProgress.has_value(), moment == "stop.tail-appended");
    EXPECT_EQ(audio::RecordingBackup::loadSamples(pending[0].first, folder).back(), 0.5F);
    std::filesystem::remove_all(said("root"), error);
  }
}

TEST(RecordingStopTest, AMainThreadStallStopsAndMarksTheRecordingInterrupted) {
  SessionHarness h;
  armStopFixtureRecording(h);
  h.recorder->deliver(16000);
  h.state->shortcutPress().handleStallWatchdogRecovery();
  EXPECT_EQ(h.metadata("recording.stall_watchdog_stop", "recoveryAction"), "stop_and_transcribe");
  for (const auto* code : {"backup.saved", "transcription.start"}) {
    EXPECT_EQ(h.metadata(code, "interrupted"), "true") << code;
    EXPECT_EQ(h.metadata(code, "interruptionReason"), "main_thread_stall") << code;
  }
  h.state->shortcutPress().handleStallWatchdogRecovery();
  EXPECT_EQ(h.metadata("transcription.stall_watchdog_recovered", "recoveryAction"), "keep_transcribing");
}

TEST(RecordingStopTest, TheUnitStaysWarmOnlyForAnUnchangedWiredRoute) {
  struct Case {
    const char* name;
    bool bluetoothDefault;
    audio::MicrophoneSelectionOption selection;
    void (*change)(AppState&);
    const char* skipReason;  // none: kept warm
  };
  const Case cases[] = {
      {"wired default", false, audio::MicrophoneSelectionOption::automatic(), nullptr, nullptr},
      {"built-in in place of Bluetooth", true, audio::MicrophoneSelectionOption::automatic(), nullptr,
       nullptr},
      {"Bluetooth", true, audio::MicrophoneSelectionOption::systemDefault(), nullptr,
       "bluetooth_actual_route"},
      {"devices changed", false, audio::MicrophoneSelectionOption::automatic(),
       [](AppState& s) { s.audioControlPlane().recordTopologyChange(); }, "route_generation_changed"},
      {"no route", false, audio::MicrophoneSelectionOption::automatic(),
       [](AppState& s) { s.audioControlPlane().resetRoute(); }, "missing_route_snapshot"},
      {"default moved", false, audio::MicrophoneSelectionOption::automatic(),
       [](AppState& s) { s.audioInput().activeInputDeviceUID = std::string("uid-9"); }, "route_uid_changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(c.bluetoothDefault);
    h.state->audioInput().microphoneSelection = c.selection;
    armStopFixtureRecording(h);
    h.recorder->deliver(16000);
    if (c.change) c.change(*h.state);
    h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
    if (!c.skipReason) {
      EXPECT_EQ(h.recorder->events.back(), "stop_warm");
      EXPECT_EQ(h.neighbours->idleTimerSchedules, 1);
      EXPECT_TRUE(h.state->audioInput().warmEngineRouteUID());
      EXPECT_EQ(h.metadata("transcription.start", "postCaptureWarmUsed"), "true");
      continue;
    }
    EXPECT_EQ(h.recorder->events.back(), "stop");
    EXPECT_EQ(h.metadata("audio.post_capture_warm.skipped", "reason"), c.skipReason);
    EXPECT_FALSE(h.state->audioInput().warmEngineRouteUID());
  }
}

TEST(RecordingStopTest, AWarmUnitOfTheSameRouteIsReusedByTheNextCapture) {
  SessionHarness h;
  armStopFixtureRecording(h);
  h.recorder->deliver(16000);
  h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
  CaptureSessionTestKit::setState(h.state->captureSession(), State::ready);
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.metadata("recording.engine_started", "usingWarmEngine"), "true");
  EXPECT_EQ(h.records("audio.warm_engine.discarded_for_capture").size(), 0U);
}

TEST(RecordingStopTest, TheWatchdogFires30sAfterItsLastArming) {
  SessionHarness h;
  h.state->captureSession().armTranscriptionWatchdog();
  h.advance(20s);
  h.state->captureSession().armTranscriptionWatchdog();
  h.advance(29s);
  EXPECT_EQ(h.neighbours->watchdogTimeouts, 0);
  h.advance(2s);
  EXPECT_EQ(h.neighbours->watchdogTimeouts, 1);
  h.advance(60s);
  EXPECT_EQ(h.neighbours->watchdogTimeouts, 1);
}

TEST(RecordingStopTest, TheErrorAutoClearRemovesOnlyItsOwnTextWhileIdle) {
  struct Case {
    const char* name;
    std::optional<std::string> replacement;
    State stateAtClear;
    bool cleared;
  };
  const Case cases[] = {
      {"unchanged", std::nullopt, State::ready, true},
      {"replaced", std::string("Another error"), State::ready, false},
      {"recording", std::nullopt, State::recording, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    const std::string text = "Transcription timed out.";
    h.state->statusLines().setErrorMessage(text);
    h.state->captureSession().scheduleErrorMessageAutoClear(text);
    h.advance(1s);
    if (c.replacement) h.state->statusLines().setErrorMessage(c.replacement);
    CaptureSessionTestKit::setState(h.state->captureSession(), c.stateAtClear);
    h.advance(15s);
    EXPECT_EQ(!h.state->statusLines().errorMessage().get().has_value(), c.cleared);
  }
}

// Switching Ask off ends an Ask capture: a recording is cancelled, a transcription abandoned
// (its late result, and with it the Ask hand-off, is dropped). A dictation goes on.
TEST(RecordingStopTest, SwitchingAskOffEndsAnAskCaptureAndNoOther) {
  struct Case {
    const char* name;
    bool ask;
    bool transcribing;
    State expected;
  };
  const Case cases[] = {
      {"Ask recording", true, false, State::ready},
      {"Ask transcribing", true, true, State::ready},
      {"dictation recording", false, false, State::recording},
      {"dictation transcribing", false, true, State::transcribing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.state->ask().setCommandModeEnabled(true);
    CaptureIntent intent;
    intent.action = c.ask ? shortcuts::HotkeyAction::command : shortcuts::HotkeyAction::dictate;
    intent.isCommandMode = c.ask;
    h.state->captureSession().applyCaptureIntent(intent);
    armStopFixtureRecording(h);
    if (c.transcribing) {
      h.recorder->samples.assign(16000, 0.2F);
      h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
      h.kit.main.runUntilIdle();
      ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
      // The loading card an Ask release puts up (the app's own neighbours do at the stop).
      h.state->ask().presentAskLoadingAtRelease(intent);
    }
    h.state->setAskEnabled(false);
    EXPECT_EQ(h.state->captureSession().state().get(), c.expected);
    if (c.expected != State::ready) continue;
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
    EXPECT_FALSE(h.state->captureSession().activeCaptureIntent());
    EXPECT_FALSE(h.state->captureSession().isPTTRecording().get());
    if (c.transcribing) {
      EXPECT_NE(h.neighbours->handOffs[0].captureEpoch, h.state->captureSession().progress().captureEpoch)
          << "the late result is dropped";
      EXPECT_FALSE(h.state->captureSession().isTranscriptionWatchdogArmed());
      // Nothing of the dropped turn stays to keep the Ask key away once Ask is on again.
      EXPECT_FALSE(h.state->ask().assistantTurnAnswerState().get());
      EXPECT_FALSE(h.state->ask().assistantTurnFollowUpState().get());
      EXPECT_FALSE(h.state->ask().provisionalAskLoadingSessionID());
    } else {
      EXPECT_EQ(h.records("recording.cancelled").size(), 1U);
      EXPECT_TRUE(h.neighbours->handOffs.empty());
    }
  }
}

// The stop of a follow-up question moves its card on to transcribing; one too short to
// transcribe ends the follow-up, so the next Ask press is heard.
TEST(RecordingStopTest, AFollowUpsStopMovesItsCardOnOrEndsItWhenTooShort) {
  for (const std::size_t count : {4800U, 16000U}) {
    SCOPED_TRACE(count);
    SessionHarness h(false, true);
    h.signInForAsk();
    CaptureIntent intent;
    intent.action = shortcuts::HotkeyAction::command;
    intent.isCommandMode = true;
    intent.isAssistantFollowUp = true;
    h.state->captureSession().applyCaptureIntent(intent);
    armStopFixtureRecording(h);
    AskTestKit::setFollowUpState(
        h.state->ask(),
        ask::AssistantTurnFollowUpState{ask::AssistantTurnFollowUpPhase::listening, "so far", "the answer",
                                        "Listening", ask::AssistantTurnFollowUpInputMode::pushToTalk});
    h.recorder->samples.assign(count, 0.2F);
    h.state->captureSession().stopRecordingAndTranscribe(std::nullopt);
    h.kit.main.runUntilIdle();
    if (count == 16000U) {
      EXPECT_EQ(h.state->ask().assistantTurnFollowUpState().get(),
                (ask::AssistantTurnFollowUpState{ask::AssistantTurnFollowUpPhase::transcribing, "so far",
                                                 "the answer", std::nullopt,
                                                 ask::AssistantTurnFollowUpInputMode::pushToTalk}));
      continue;
    }
    EXPECT_FALSE(h.state->ask().assistantTurnFollowUpState().get());
    h.state->shortcutPress().handleHotkeyAction(shortcuts::HotkeyAction::command, false, false);
    EXPECT_EQ(h.state->captureSession().state().get(), State::recording) << "the next Ask press is heard";
  }
}

// A capture cancelled because the microphone went away stops its level and diagnostics timers
// and forgets the warm route, as every other cancel does.
TEST(RecordingStopTest, LosingTheMicrophoneMidRecordingStopsItsTimersAndTheWarmRoute) {
  SessionHarness h;
  h.kit.defaults().setBool(settings_keys::kHasCompletedOnboarding, true);
  h.kit.defaults().setString("onboarding.checkpoint", "complete");
  h.state->permissions().micPermissionGranted = true;
  armStopFixtureRecording(h);
  ASSERT_TRUE(h.state->captureSession().monitor().levelTimer);
  h.kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  h.state->permissions().checkPermissionRevocation();
  EXPECT_EQ(h.metadata("recording.cancelled_permission_revoked", "reason"), "microphone");
  EXPECT_FALSE(h.state->captureSession().monitor().levelTimer);
  EXPECT_FALSE(h.state->captureSession().monitor().diagnosticsTimer);
  EXPECT_FALSE(h.state->audioInput().warmEngineRouteUID());
  EXPECT_FALSE(h.state->audioInput().hasWarmEngineIdleTimer());
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
}

}  // namespace
}  // namespace tavrin::app
