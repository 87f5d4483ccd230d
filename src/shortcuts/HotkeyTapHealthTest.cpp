#include <gtest/gtest.h>

#include "foundation/CapturingLogSink.h"
#include "shortcuts/HotkeyTestHarness.h"

namespace tavrin::shortcuts {
namespace {

using B = ShortcutBinding;
using A = HotkeyAction;
using R = HotkeyManager::TapRecoveryResult;
using namespace std::chrono_literals;
namespace mf = modifierFlags;

const std::map<HotkeyAction, ShortcutBinding> kTapHealthRightCommand{{A::dictate, B::modifierOnly(54)}};

class HotkeyTapHealthTest : public ::testing::Test {
 protected:
  void start(std::map<HotkeyAction, ShortcutBinding> bindings = kTapHealthRightCommand) {
    ASSERT_TRUE(rig.manager->startListening(std::move(bindings)));
    rig.takeNotices();
    rig.takeLogCodes();
  }

  HotkeyTestHarness rig;
  TestKeyboard keys;
};

TEST(HotkeyLogTest, RecordsReachTheDiagnosticLogUnderHotkey) {
  foundation::CapturingLogSink journal;
  foundation::DiagnosticLog::Options options;
  options.sessionId = "S-1";
  options.emitDiskLogs = false;
  options.unifiedLogSink = &journal;
  auto log = std::make_shared<foundation::DiagnosticLog>(options);
  diagnosticLogWriter(log)(foundation::DiagnosticLog::Level::warning, "hotkey.tap.missing", "Missing", {});
  auto entries = log->recentEntries(5);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].category, "hotkey");
  EXPECT_EQ(entries[0].eventCode, "hotkey.tap.missing");
  EXPECT_EQ(entries[0].level, foundation::DiagnosticLog::Level::warning);
}

TEST_F(HotkeyTapHealthTest, StartingTwiceKeepsOneListener) {
  start();
  auto first = rig.taps.last;
  EXPECT_EQ(first->bindings(), kTapHealthRightCommand);
  first->setEnabled(false);
  EXPECT_TRUE(rig.manager->startListening(kTapHealthRightCommand));
  EXPECT_EQ(rig.taps.attempts, 1);
  EXPECT_TRUE(first->isEnabled());
}

TEST_F(HotkeyTapHealthTest, FailedStartReportsWhy) {
  rig.taps.failWith = "Global shortcuts need an X11 session; this is a Wayland session.";
  EXPECT_FALSE(rig.manager->startListening(kTapHealthRightCommand));
  ASSERT_EQ(rig.records.size(), 1u);
  EXPECT_EQ(rig.records[0].eventCode, "hotkey.tap.create_failed");
  EXPECT_EQ(rig.records[0].metadata.at("failure"), *rig.taps.failWith);
  EXPECT_FALSE(HotkeyManager::canCreateEventTap(rig.taps.factory()));
  rig.taps.failWith.reset();
  EXPECT_TRUE(HotkeyManager::canCreateEventTap(rig.taps.factory()));
  EXPECT_FALSE(rig.taps.last->isValid());
}

// The records name what runs here, the X11 key listener, in every part of its life.
TEST_F(HotkeyTapHealthTest, RecordsNameTheX11KeyListener) {
  rig.taps.failWith = "no display";
  EXPECT_FALSE(rig.manager->startListening(kTapHealthRightCommand));
  rig.taps.failWith.reset();
  ASSERT_TRUE(rig.manager->startListening(kTapHealthRightCommand));
  rig.manager->recordCallbackLatency(3);
  rig.manager->stopListening();
  std::vector<std::string> codes;
  for (const auto& record : rig.records) {
    SCOPED_TRACE(record.eventCode);
    codes.push_back(record.eventCode);
    EXPECT_NE(record.message.find("X11 key listener"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("vent tap"), std::string::npos) << record.message;
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"hotkey.tap.create_failed", "hotkey.tap.active",
                                             "hotkey.tap.latency_histogram", "hotkey.tap.stopped"}));
}

TEST_F(HotkeyTapHealthTest, ADeadListenerIsReplacedAtStart) {
  start();
  auto dead = rig.taps.last;
  dead->die();
  EXPECT_TRUE(rig.manager->startListening(kTapHealthRightCommand));
  EXPECT_EQ(rig.taps.attempts, 2);
  EXPECT_NE(rig.taps.last, dead);
  EXPECT_TRUE(rig.tap().send(keys.press(54)));
}

TEST_F(HotkeyTapHealthTest, StopWithoutListenerLogsNoStop) {
  rig.manager->stopListening();
  EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{});
  start();
  rig.tap().send(keys.press(54));
  rig.manager->stopListening();
  EXPECT_EQ(rig.takeLogCodes(),
            (std::vector<std::string>{"hotkey.tap.latency_histogram", "hotkey.tap.stopped"}));
  EXPECT_FALSE(rig.tap().isValid());
}

TEST_F(HotkeyTapHealthTest, RearmReportsTheListenersState) {
  start();
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::alreadyEnabled);
  EXPECT_TRUE(rig.takeLogCodes().empty());
  rig.tap().setEnabled(false);
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::reEnabled);
  EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{"hotkey.tap.rearmed"});
  rig.tap().die();
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::tapMissing);
  EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{"hotkey.tap.missing"});
  EXPECT_TRUE(rig.manager->startListening(kTapHealthRightCommand));
  EXPECT_EQ(rig.taps.attempts, 2);
}

TEST_F(HotkeyTapHealthTest, RearmReleasesAHeldTriggerWhoseKeyWasLetGo) {
  start();
  rig.tap().send(keys.press(54));
  rig.takeNotices();
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::alreadyEnabled);
  EXPECT_EQ(rig.takeNotices(), "log:hotkey.tap.disable_recovery up(dictate) recovery(dictate)");
}

TEST_F(HotkeyTapHealthTest, RearmKeepsATriggerWhoseKeyIsStillHeld) {
  start();
  rig.tap().send(keys.press(54));
  rig.tap().keysDown = {54};
  rig.takeNotices();
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::alreadyEnabled);
  EXPECT_EQ(rig.takeNotices(), "");
  EXPECT_TRUE(rig.tap().send(keys.release(54)));
  EXPECT_EQ(rig.takeNotices(), "up(dictate)");
}

TEST_F(HotkeyTapHealthTest, SlowCallbackPausesAndReleasesATriggerNoLongerHeld) {
  start({{A::dictate, B::combo(49, mf::control)}});
  rig.tap().send(keys.press(59));
  rig.tap().send(keys.down(49));
  EXPECT_EQ(rig.takeNotices(), "down(dictate,false)");
  HotkeyManager::Handlers slow;
  slow.onHotkeyUp = [this](A) { rig.clock.advance(1500ms); };
  rig.manager->setHandlers(std::move(slow));
  rig.tap().send(keys.up(49));
  EXPECT_EQ(rig.takeLogCodes(),
            (std::vector<std::string>{"hotkey.tap.latency_histogram", "hotkey.tap.protective_disabled"}));
  EXPECT_FALSE(rig.tap().isEnabled());
  auto pause = rig.manager->protectiveDisableInfo();
  ASSERT_TRUE(pause.has_value());
  EXPECT_EQ(pause->reason, "timeout");
  EXPECT_EQ(pause->autoResumeDelay, 30.0);
}

TEST_F(HotkeyTapHealthTest, TimeoutReleasesUnheldTriggerButNotAHeldModifier) {
  start();
  rig.tap().send(keys.press(54));
  rig.tap().keysDown = {54};
  rig.takeNotices();
  rig.tap().sendDisable(TapEvent::Kind::disabledByTimeout);
  rig.runReady();
  EXPECT_EQ(rig.takeNotices(),
            "log:hotkey.tap.latency_histogram log:hotkey.tap.protective_disabled pause(timeout)");

  HotkeyTestHarness other;
  ASSERT_TRUE(other.manager->startListening({{A::dictate, B::combo(49, mf::control)}}));
  TestKeyboard otherKeys;
  other.tap().send(otherKeys.press(59));
  other.tap().send(otherKeys.down(49));
  other.takeNotices();
  other.tap().sendDisable(TapEvent::Kind::disabledByTimeout);
  other.runReady();
  EXPECT_EQ(other.takeNotices(),
            "log:hotkey.tap.disable_recovery up(dictate) recovery(dictate) log:hotkey.tap.latency_histogram "
            "log:hotkey.tap.protective_disabled pause(timeout)");
}

TEST_F(HotkeyTapHealthTest, SixthUserInputDisableWithinTwoMinutesPauses) {
  start();
  for (int i = 0; i < 5; ++i) {
    rig.tap().sendDisable(TapEvent::Kind::disabledByUserInput);
    EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{"hotkey.tap.transient_reenabled"});
    rig.advance(10s);
  }
  rig.tap().sendDisable(TapEvent::Kind::disabledByUserInput);
  auto pause = rig.manager->protectiveDisableInfo();
  ASSERT_TRUE(pause.has_value());
  EXPECT_EQ(pause->reason, "user_input_repeated");
  EXPECT_EQ(pause->recentDisableCount, 1);
}

TEST_F(HotkeyTapHealthTest, PauseDelaysBackOffWithinTheHour) {
  start();
  struct Case {
    runtime::Duration after;
    std::optional<double> delay;
    std::int64_t count;
  };
  const Case cases[] = {{0s, 30.0, 1}, {10s, 120.0, 2}, {10s, 600.0, 3}, {10s, 600.0, 4}, {3601s, 30.0, 1}};
  for (const auto& c : cases) {
    rig.clock.advance(c.after);
    auto info = rig.manager->enterProtectiveDisable("memory_pressure_critical", false, false);
    EXPECT_EQ(info.autoResumeDelay, c.delay);
    EXPECT_EQ(info.recentDisableCount, c.count);
  }
  auto restart = rig.manager->enterProtectiveDisable("tap_reinstall_failed", true, false);
  EXPECT_EQ(restart.autoResumeDelay, std::nullopt);
  EXPECT_EQ(restart.diagnosticMetadata().at("autoResumeDelaySeconds"), "none");
}

TEST_F(HotkeyTapHealthTest, PauseMetadata) {
  rig.clock.setWall(runtime::WallTime{std::chrono::seconds{1'700'000'000}});
  auto info = rig.manager->enterProtectiveDisable("timeout", false, false);
  EXPECT_EQ(info.diagnosticMetadata(),
            (foundation::DiagnosticLog::Metadata{{"disableReason", "timeout"},
                                                 {"recentDisableCount", "1"},
                                                 {"episodeWindowSeconds", "3600"},
                                                 {"requiresRestart", "false"},
                                                 {"autoResumeDelaySeconds", "30"},
                                                 {"occurredAt", "2023-11-14T22:13:20Z"}}));
}

TEST_F(HotkeyTapHealthTest, PausedListenerStaysOff) {
  start();
  rig.manager->enterProtectiveDisable("memory_pressure_critical", false, false);
  rig.takeLogCodes();
  EXPECT_FALSE(rig.tap().isEnabled());
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::suppressed);
  EXPECT_FALSE(rig.manager->startListening(kTapHealthRightCommand));
  EXPECT_EQ(rig.takeLogCodes(),
            (std::vector<std::string>{"hotkey.tap.reenable_suppressed", "hotkey.tap.start_suppressed"}));
  EXPECT_FALSE(rig.tap().isEnabled());
  EXPECT_EQ(rig.manager->resumeAfterProtectivePause(false), R::reEnabled);
  EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{"hotkey.tap.resumed"});
  EXPECT_EQ(rig.records.size(), 0u);
  EXPECT_TRUE(rig.tap().isEnabled());
}

TEST_F(HotkeyTapHealthTest, RestartRequiredPauseCannotBeResumed) {
  start();
  rig.manager->enterProtectiveDisable("tap_reinstall_failed", true, false);
  EXPECT_EQ(rig.manager->resumeAfterProtectivePause(false), R::suppressed);
  EXPECT_TRUE(rig.manager->protectiveDisableInfo().has_value());
}

TEST_F(HotkeyTapHealthTest, ResumeWithADeadListenerDropsIt) {
  start();
  rig.manager->enterProtectiveDisable("memory_pressure_critical", false, false);
  rig.tap().die();
  rig.takeLogCodes();
  EXPECT_EQ(rig.manager->resumeAfterProtectivePause(true), R::tapMissing);
  EXPECT_EQ(rig.takeLogCodes(), std::vector<std::string>{"hotkey.tap.resume_missing"});
  EXPECT_FALSE(rig.manager->protectiveDisableInfo().has_value());
  EXPECT_EQ(rig.manager->reenableTapAfterDisable(), R::tapMissing);
  EXPECT_TRUE(rig.manager->startListening(kTapHealthRightCommand));
  EXPECT_EQ(rig.taps.attempts, 2);
}

TEST_F(HotkeyTapHealthTest, AutoResumeIsOfferedOnceAfterFifteenHealthyPings) {
  start();
  rig.manager->enterProtectiveDisable("timeout", false, false);
  const auto later = rig.clock.now() + 31s;
  for (int pings = 1; pings <= 14; ++pings) rig.manager->evaluateAutoResume(pings, later);
  rig.runReady();
  EXPECT_EQ(rig.takeNotices().find("autoResume"), std::string::npos);
  rig.manager->evaluateAutoResume(15, rig.clock.now() + 29s);
  rig.manager->evaluateAutoResume(15, later);
  rig.manager->evaluateAutoResume(16, later);
  rig.runReady();
  EXPECT_EQ(rig.takeNotices(), "log:hotkey.tap.auto_resume_ready autoResume");
  rig.manager->deferAutoResume();
  rig.manager->evaluateAutoResume(15, later);
  rig.runReady();
  EXPECT_EQ(rig.takeNotices(), "log:hotkey.tap.auto_resume_ready autoResume");
}

}  // namespace
}  // namespace tavrin::shortcuts
