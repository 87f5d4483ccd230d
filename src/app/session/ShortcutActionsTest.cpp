#include <gtest/gtest.h>

#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/formatting/Formatting.h"
#include "app/formatting/FormattingTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/session/CaptureSessionTestKit.h"
#include "app/session/SessionTestHarness.h"
#include "app/session/ShortcutPress.h"
#include "app/startup/Permissions.h"
#include "shortcuts/FakeKeyboardLayoutNames.h"

namespace tavrin::app {
namespace {

using namespace std::chrono_literals;
using shortcuts::HotkeyAction;
using testing::SessionHarness;
using State = app::State;
namespace keys = shortcuts::keyCodes;

// An exchange of an answer card, and a card of such exchanges with its pill window.
ask::AssistantTurnAnswerMessage answerExchange(std::string id, backend::TavrinAskDraftKind kind) {
  ask::AssistantTurnAnswerMessage message;
  message.id = std::move(id);
  message.kind = kind;
  return message;
}
std::shared_ptr<FakePillWindow> showAnswerCard(SessionHarness& h,
                                               std::vector<ask::AssistantTurnAnswerMessage> messages) {
  auto pill = std::make_shared<FakePillWindow>();
  h.state->pillPresenter().setPillWindow(pill);
  AskTestKit::setAnswerState(h.state->ask(), ask::AssistantTurnAnswerState{
                                                 "s", "t", "title", "body", {}, false, std::move(messages)});
  return pill;
}

void armShortcutFixtureRecording(SessionHarness& h, app::RecordingMode mode) {
  h.state->captureSession().requestRecording(mode, mode == app::RecordingMode::ptt, false);
  h.kit.main.runUntilIdle();
  h.deliverAndArm(800);
  ASSERT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
}

TEST(ShortcutActionsTest, ASecondPressStopsAToggleRecordingOnlyOnceItRunsAndAfterTheCoolDown) {
  struct Case {
    const char* name;
    HotkeyAction action;
    bool armed;
    runtime::Duration sinceStart;
    const char* logged;  // none: stopped
  };
  const Case cases[] = {
      {"while arming", HotkeyAction::handsFree, false, 0ms, "recording.toggle_stop_ignored_startup"},
      {"dictate in the cool-down", HotkeyAction::dictate, true, 100ms, "recording.toggle_stop_cooldown"},
      {"hands-free in the cool-down", HotkeyAction::handsFree, true, 100ms, nullptr},
      {"dictate after it", HotkeyAction::dictate, true, 300ms, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
    if (c.armed) {
      h.kit.main.runUntilIdle();
      h.recorder->deliver(8000);
      h.advance(50ms);
      h.recorder->deliver(8000);
      h.advance(c.sinceStart);
    }
    h.state->shortcutPress().handleHotkeyAction(c.action, false, false);
    h.kit.main.runUntilIdle();
    if (c.logged) {
      EXPECT_EQ(h.records(c.logged).size(), 1U);
      EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
      EXPECT_FALSE(h.state->captureSession().progress().deferredStop);
    } else {
      EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
    }
  }
}

TEST(ShortcutActionsTest, HandsFreeWhileHoldingPromotesAndTheReleaseNoLongerStops) {
  SessionHarness h;
  h.listen();
  h.pressKey(keys::rightCommand);
  h.deliverAndArm(800);
  EXPECT_TRUE(h.state->captureSession().isPTTRecording().get());
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::handsFree, false, false);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::toggle);
  EXPECT_FALSE(h.state->captureSession().isPTTRecording().get());
  EXPECT_TRUE(h.state->shortcuts().hotkeyManager().toggleRecordingActive());
  EXPECT_EQ(h.records("recording.promoted_to_toggle").size(), 1U);
  h.releaseKey(keys::rightCommand);
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
}

TEST(ShortcutActionsTest, APressOutsideReadyStartsNothing) {
  struct Case {
    const char* name;
    State state;
    std::optional<RecordingGateFailure> gate;
    std::optional<TransientPillState> notice;
    std::optional<PillErrorState::Kind> card;
  };
  const Case cases[] = {
      {"loading", State::loading, std::nullopt,
       TransientPillState(TransientPillState::Value(StartupBlockReason::speechModelWarmup)), std::nullopt},
      {"transcribing", State::transcribing, std::nullopt, std::nullopt, std::nullopt},
      {"gate first", State::loading, RecordingGateFailure::cloudFormattingUnavailable, std::nullopt,
       PillErrorState::Kind::tavrinCloudUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    CaptureSessionTestKit::setState(h.state->captureSession(), c.state);
    h.neighbours->gateFailure = c.gate;
    h.state->shortcutPress().handleHotkeyAction(HotkeyAction::dictate, false, false);
    h.kit.main.runUntilIdle();
    EXPECT_EQ(h.state->captureSession().state().get(), c.state);
    EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(), c.notice);
    EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()
                  ? std::optional(h.state->pillPresenter().pillErrorState().get()->kind)
                  : std::nullopt,
              c.card);
    EXPECT_TRUE(h.recorder->events.empty());
  }
}

TEST(ShortcutActionsTest, ARefusedMicrophonePointsAtTheSoundServer) {
  SessionHarness h;
  h.kit.devices->setAuthorization(audio::MicrophoneAuthorization::denied);
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::dictate, false, false);
  EXPECT_EQ(h.metadata("recording.blocked_permission", "status"), "denied");
  EXPECT_EQ(h.state->statusLines().errorMessage().get(),
            "Microphone access required. Check that the sound server (PulseAudio or PipeWire) is running.");
  EXPECT_FALSE(h.state->permissions().micPermissionGranted.get());
  EXPECT_FALSE(h.state->captureSession().recordingAttemptID());
  CaptureSessionTestKit::setState(h.state->captureSession(), State::ready);
  h.state->captureSession().requestRecording(app::RecordingMode::toggle, false, false);
  EXPECT_EQ(h.state->captureSession().state().get(), State::awaitingMicrophone);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::none);
  EXPECT_FALSE(h.state->captureSession().recordingAttemptID());
}

TEST(ShortcutActionsTest, APromotionKeySeenWhileIdleMakesTheNextDictatePressHandsFree) {
  for (const bool releasedFirst : {false, true}) {
    SCOPED_TRACE(releasedFirst);
    SessionHarness h;
    h.state->shortcutPress().handlePromotionKeyDown(HotkeyAction::dictate);
    EXPECT_EQ(h.state->shortcutPress().pendingLinkedHandsFreePromotion(), HotkeyAction::dictate);
    if (releasedFirst) h.state->shortcutPress().handleHotkeyRelease(HotkeyAction::dictate);
    h.state->shortcutPress().handleHotkeyAction(HotkeyAction::dictate, false, false);
    EXPECT_EQ(h.state->captureSession().recordingMode(),
              releasedFirst ? app::RecordingMode::ptt : app::RecordingMode::toggle);
    EXPECT_FALSE(h.state->shortcutPress().pendingLinkedHandsFreePromotion());
  }
}

TEST(ShortcutActionsTest, EscapeDismissesAFocusedCardOrCancelsTheRecording) {
  SessionHarness h;
  armShortcutFixtureRecording(h, app::RecordingMode::toggle);
  h.state->pillPresenter().presentPillError(makePillError(PillErrorState::Kind::audioNoSamples, "t", "b"));
  h.state->shortcutPress().dismissPillErrorOrCancel();
  EXPECT_TRUE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
  h.state->pillPresenter().dismissPillError();
  h.listen();
  h.kit.taps.last->send(h.keyboard.down(keys::escape));
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_FALSE(h.state->captureSession().recordingAttemptID());
  EXPECT_FALSE(h.state->captureSession().activeCaptureIntent());
  EXPECT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::inactive);
  EXPECT_EQ(h.records("recording.cancelled").size(), 1U);
  EXPECT_EQ(h.recorder->events.back(), "stop");
}

TEST(ShortcutActionsTest, ReturnActsOnTheFocusedCardOnly) {
  SessionHarness h;
  auto pill = showAnswerCard(h, {answerExchange("a1", backend::TavrinAskDraftKind::answer),
                                 answerExchange("d2", backend::TavrinAskDraftKind::draft)});
  h.state->ask().viewAnswerMessage(std::string("a1"));

  h.state->shortcutPress().handleReviewConfirm();  // the pill is not the key window: nothing
  EXPECT_TRUE(h.state->ask().assistantTurnAnswerState().get());

  h.kit.application->active = true;
  pill->keyWindow = true;
  h.state->shortcutPress().handleReviewConfirm();  // the viewed exchange is an answer: dismissed
  EXPECT_FALSE(h.state->ask().assistantTurnAnswerState().get());
  EXPECT_EQ(h.records("assistant.turn.answer.dismissed").size(), 1U);

  // A card's primary action comes first.
  h.state->pillPresenter().presentPillError(makePillError(PillErrorState::Kind::transcriptionFailed, "Title",
                                                          "Body", PillErrorAction::restartTavrin));
  h.state->shortcutPress().handleReviewConfirm();
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.kit.application->relaunches, 1);
}

// Escape closes an answer card only while it holds the keyboard: an Escape the listener sees
// in another window leaves it.
TEST(ShortcutActionsTest, EscapeClosesTheAnswerCardThatHoldsTheKeyboard) {
  SessionHarness h;
  auto pill = showAnswerCard(h, {answerExchange("a1", backend::TavrinAskDraftKind::answer)});

  h.state->shortcutPress().handleReviewKey(ReviewKey::escape, ReviewKeySource::shortcutListener);
  EXPECT_TRUE(h.state->ask().assistantTurnAnswerState().get());

  h.kit.application->active = true;
  pill->keyWindow = true;
  h.advance(1s);
  h.state->shortcutPress().handleReviewKey(ReviewKey::escape, ReviewKeySource::pillPanel);
  EXPECT_FALSE(h.state->ask().assistantTurnAnswerState().get());
  EXPECT_EQ(h.records("assistant.turn.answer.dismissed").size(), 1U);
}

TEST(ShortcutActionsTest, OnePressReportedByThePillPanelAndTheListenerActsOnce) {
  using Key = ReviewKey;
  using Source = ReviewKeySource;
  struct Press {
    Key key;
    Source source;
    int atMilliseconds;
    bool acts;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  const Case cases[] = {
      {"panel, then listener",
       {{Key::confirm, Source::pillPanel, 0, true}, {Key::confirm, Source::shortcutListener, 30, false}}},
      {"listener, then panel",
       {{Key::escape, Source::shortcutListener, 0, true}, {Key::escape, Source::pillPanel, 5, false}}},
      {"two quick presses reported by both",
       {{Key::confirm, Source::pillPanel, 0, true},
        {Key::confirm, Source::pillPanel, 150, true},
        {Key::confirm, Source::shortcutListener, 160, false},
        {Key::confirm, Source::shortcutListener, 170, false}}},
      {"the panel alone (listener paused)",
       {{Key::confirm, Source::pillPanel, 0, true}, {Key::confirm, Source::pillPanel, 100, true}}},
      {"the listener alone (panel not key)",
       {{Key::escape, Source::shortcutListener, 0, true}, {Key::escape, Source::shortcutListener, 50, true}}},
      {"a report after the window",
       {{Key::confirm, Source::pillPanel, 0, true}, {Key::confirm, Source::shortcutListener, 401, true}}},
      {"different keys",
       {{Key::confirm, Source::pillPanel, 0, true}, {Key::escape, Source::shortcutListener, 10, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewKeyGate gate;
    for (const auto& press : c.presses)
      EXPECT_EQ(gate.admit(press.key, press.source,
                           runtime::MonotonicTime{} + std::chrono::milliseconds(press.atMilliseconds)),
                press.acts)
          << press.atMilliseconds;
  }

  // A focused error card over a running recording: Escape dismisses the card, and the same
  // press seen by the listener does not also cancel the recording; the next press does.
  SessionHarness h;
  armShortcutFixtureRecording(h, app::RecordingMode::toggle);
  auto pill = std::make_shared<FakePillWindow>();
  h.state->pillPresenter().setPillWindow(pill);
  h.kit.application->active = true;
  pill->keyWindow = true;
  h.state->pillPresenter().presentPillError(makePillError(PillErrorState::Kind::audioNoSamples, "t", "b"));
  h.listen();
  const auto listenerSeesEscape = [&h] {
    h.kit.taps.last->send(h.keyboard.down(keys::escape));
    h.kit.taps.last->send(h.keyboard.up(keys::escape));
    h.kit.main.runUntilIdle();
  };
  h.state->shortcutPress().handleReviewKey(ReviewKey::escape, ReviewKeySource::pillPanel);
  listenerSeesEscape();
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
  h.advance(500ms);
  listenerSeesEscape();
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
}

TEST(ShortcutActionsTest, AnAskPressWithoutAFreshSessionWaitsForTheAccountThenExplains) {
  SessionHarness h;
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::command, false, false);
  EXPECT_EQ(h.metadata("recording.cloud_preflight.started", "action"), "command");
  h.advance(1s);
  EXPECT_EQ(h.metadata("recording.cloud_preflight.stale", "action"), "command");
  ASSERT_TRUE(h.state->pillPresenter().pillErrorState().get());
  EXPECT_EQ(h.state->pillPresenter().pillErrorState().get()->title, "Reconnect your account");
  EXPECT_FALSE(h.state->shortcutPress().pendingCapturePreflightID());
  EXPECT_TRUE(h.recorder->events.empty());
}

TEST(ShortcutActionsTest, APressPinsThePillUnderTheMouseAndTheRequestPlacesIt) {
  struct Case {
    const char* name;
    HotkeyAction action;
    std::vector<std::string> placements;
  };
  const Case cases[] = {
      {"dictation", HotkeyAction::dictate, {"pin", "position", "position"}},
      {"Ask held for the account", HotkeyAction::command, {"pin", "position", "pin", "position"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    auto pill = std::make_shared<FakePillWindow>();
    h.state->pillPresenter().setPillWindow(pill);
    h.state->shortcutPress().handleHotkeyAction(c.action, false, false);
    EXPECT_EQ(pill->placements, c.placements);
  }
}

// A front window named "Mail" with a one-pixel icon, and a focused field holding `text`.
std::shared_ptr<const insertion::ApplicationIcon> showMailFixtureWindow(SessionHarness& h, std::string text,
                                                                        insertion::Utf16Range selection) {
  auto icon =
      std::make_shared<const insertion::ApplicationIcon>(insertion::ApplicationIcon{1, 1, {0xff0000ffU}});
  h.pressDesktop.windows.active =
      insertion::ActiveWindow{"org.gnome.Evolution", "Mail", 100, "Inbox", 0x400007};
  h.pressDesktop.windows.icon = icon;
  h.pressDesktop.field->value = std::move(text);
  h.pressDesktop.field->selection = selection;
  return icon;
}

TEST(ShortcutActionsTest, ADictationPressReadsTheFrontApplicationAndCapturesContextOnlyForLocalFormatting) {
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local);
    SessionHarness h;
    const auto icon = showMailFixtureWindow(h, "Hello there", {11, 0});
    FormattingTestKit::setFormattingMode(
        h.state->formatting(), local ? backend::FormattingMode::local : backend::FormattingMode::cloud);
    h.state->shortcutPress().handleHotkeyAction(HotkeyAction::dictate, false, false);
    EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
    EXPECT_EQ(h.state->captureSession().contextAppIcon().get(), icon);
    ASSERT_TRUE(h.state->captureSession().progress().currentDictationContext);
    EXPECT_EQ(h.state->captureSession().progress().currentDictationContext->appBundleID,
              "org.gnome.Evolution");
    EXPECT_EQ(h.state->captureSession().progress().currentDictationContext->fieldText,
              local ? std::optional<std::string>("Hello there") : std::nullopt);
    EXPECT_EQ(h.records("context.captured").size(), local ? 1U : 0U);
    EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(),
              local ? std::optional(TransientPillState(
                          TransientPillState::Value(TransientPillState::ContextDetected{"Mail"})))
                    : std::nullopt);
    if (local) {
      EXPECT_EQ(h.records("context.captured").back().message, "Dictation context: Mail (email)");
      EXPECT_EQ(h.metadata("context.captured", "mode"), "dictation");
      EXPECT_EQ(h.metadata("context.captured", "fieldTextLength"), "11");
    }
    // The capture's end forgets the context and the icon.
    h.state->captureSession().cancelRecording();
    EXPECT_FALSE(h.state->captureSession().progress().currentDictationContext);
    EXPECT_FALSE(h.state->captureSession().contextAppIcon().get());
  }
}

TEST(ShortcutActionsTest, AnAskPressNamesWhatItWillWorkOn) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    insertion::Utf16Range selection;
    const char* notice;
  };
  const Case cases[] = {
      {"a selection", "Dear Sam, see you", {0, 8}, "Editing: Mail"},
      {"a field", "Dear Sam", {8, 0}, "Ask: Mail"},
      {"nothing readable", std::nullopt, {0, 0}, "Ask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(false, true);
    h.signInForAsk();
    showMailFixtureWindow(h, c.text.value_or(""), c.selection);
    if (!c.text) h.pressDesktop.field->hasRange = false;
    h.kit.askScreenshots->lookupAnswer = cleanup::DictationContextScreenshotTarget{};
    h.state->shortcutPress().handleHotkeyAction(HotkeyAction::command, false, false);
    EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
    EXPECT_TRUE(h.state->captureSession().progress().isCommandModeRecording);
    EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(),
              TransientPillState(TransientPillState::Value(TransientPillState::CommandDetected{c.notice})));
    EXPECT_EQ(h.metadata("context.captured", "mode"), "command");
    EXPECT_EQ(h.metadata("context.captured", "screenshotTargetPresent"), "true");
    EXPECT_EQ(h.kit.askScreenshots->lookups.size(), 1U);
  }
}

// At quit the shell lets go of the app state, runs the loop until the state is gone, then
// destroys its desktop; the clipboard restore of an Ask's copy may still be pending then.
TEST(ShortcutActionsTest, QuittingWhileTheCopiedSelectionAwaitsItsRestoreLeavesTheDesktopAlone) {
  auto desktop = std::make_unique<testing::KeyPressDesktopFakes>();
  SessionHarness h(false, true, desktop->desktop);
  h.signInForAsk();
  h.listen();
  h.pressKey(keys::rightCommand);
  h.deliverAndArm(800);
  desktop->windows.active = insertion::ActiveWindow{"org.gnome.Evolution", "Mail", 100, "Inbox", 0x400007};
  desktop->field->hasRange = false;
  desktop->keystrokes.onCopy = [&pasteboard = desktop->pasteboard] { pasteboard.userCopies("Dear Sam"); };
  h.state->shortcutPress().handlePromoteToCommand();
  ASSERT_EQ(h.metadata("recording.promoted_to_command", "selectionSource"), "cmdC");
  const std::weak_ptr<AppState> quitting = h.state;
  h.state.reset();
  for (int step = 0; step < 100 && !quitting.expired(); ++step) h.advance(10ms);
  ASSERT_TRUE(quitting.expired());
  desktop.reset();
  // The loop runs on past the restore window (AddressSanitizer reports any use of the desktop).
  h.advance(insertion::ContextCapture::kCopyRestoreWindow + 2s);
  EXPECT_TRUE(h.records("context.copy_fallback.late_restore").empty());
}

TEST(ShortcutActionsTest, ASecureFieldOrAnUnavailableAskStopsThePressBeforeItsCapture) {
  struct Case {
    const char* name;
    HotkeyAction action;
    bool secureField;
    const char* logged;
    TransientPillState::Simple notice;
  };
  const Case cases[] = {
      {"dictation into a password", HotkeyAction::dictate, true, "recording.secure_input_blocked",
       TransientPillState::Simple::secureInputBlocked},
      {"Ask without its backend", HotkeyAction::command, false, "command.unavailable",
       TransientPillState::Simple::commandUnavailableCommandSpecific},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    showMailFixtureWindow(h, "secret", {0, 0});
    if (c.secureField) h.pressDesktop.field->role = "password text";
    h.state->ask().setCommandModeEnabled(true);
    // No backend: the account's gate lets the Ask through only with the neighbours' fake.
    h.state->shortcutPress().handleHotkeyAction(c.action, false, true);
    EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
    EXPECT_EQ(h.records(c.logged).size(), 1U);
    EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(), TransientPillState(c.notice));
    EXPECT_FALSE(h.state->captureSession().progress().currentDictationContext);
    EXPECT_TRUE(h.recorder->events.empty());
  }
}

TEST(ShortcutActionsTest, AnAskPressUnderAShownAnswerListensForAFollowUpWithoutReadingTheDesktop) {
  SessionHarness h(false, true);
  h.signInForAsk();
  showMailFixtureWindow(h, "Dear Sam", {0, 4});
  AskTestKit::setAnswerState(h.state->ask(),
                             ask::AssistantTurnAnswerState{"s", "t", "title", "the answer", {}, false, {}});
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::command, false, false);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::ptt);
  ASSERT_TRUE(h.state->captureSession().activeCaptureIntent());
  EXPECT_TRUE(h.state->captureSession().activeCaptureIntent()->isAssistantFollowUp);
  EXPECT_FALSE(h.state->captureSession().activeCaptureIntent()->dictationContext);
  ASSERT_TRUE(h.state->ask().assistantTurnFollowUpState().get());
  EXPECT_EQ(h.state->ask().assistantTurnFollowUpState().get()->previousAnswerBody, "the answer");
  EXPECT_TRUE(h.records("context.captured").empty());
  // While that follow-up runs, another Ask press does nothing.
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::command, false, false);
  EXPECT_TRUE(h.records("recording.toggle_stop_ignored_startup").empty());
}

TEST(ShortcutActionsTest, ANewAskPressDropsASessionWhoseCardIsGone) {
  SessionHarness h(false, true);
  h.signInForAsk();
  showMailFixtureWindow(h, "Dear Sam", {0, 4});
  h.state->ask().setDraftSession(AskDraftSession{});
  h.state->shortcutPress().handleHotkeyAction(HotkeyAction::command, false, false);
  EXPECT_FALSE(h.state->ask().askDraftSession());
  ASSERT_TRUE(h.state->captureSession().activeCaptureIntent());
  EXPECT_FALSE(h.state->captureSession().activeCaptureIntent()->isAssistantFollowUp);
}

TEST(ShortcutActionsTest, AHeldDictationTurnsIntoAnAskWithTheSelection) {
  SessionHarness h(false, true);
  h.signInForAsk();
  h.listen();
  h.pressKey(keys::rightCommand);
  h.deliverAndArm(800);
  ASSERT_EQ(h.state->captureSession().recordingStartupState(), app::RecordingStartupState::active);
  const auto icon = showMailFixtureWindow(h, "Dear Sam", {0, 4});
  h.state->shortcutPress().handlePromoteToCommand();
  EXPECT_TRUE(h.state->captureSession().progress().isCommandModeRecording);
  EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::ptt);
  EXPECT_EQ(h.state->captureSession().contextAppIcon().get(), icon);
  EXPECT_EQ(
      h.state->pillPresenter().transientFeedback().get(),
      TransientPillState(TransientPillState::Value(TransientPillState::CommandDetected{"Editing: Mail"})));
  EXPECT_EQ(h.metadata("recording.promoted_to_command", "selectionStatus"), "confirmed");
  EXPECT_EQ(h.metadata("recording.promoted_to_command", "selectedTextLength"), "4");
  h.state->shortcutPress().handlePromoteToCommand();  // already an Ask: nothing more
  EXPECT_EQ(h.records("recording.promoted_to_command").size(), 1U);
}

TEST(ShortcutActionsTest, TheAccountGatesOnlyCapturesThatReachTheBackend) {
  using Failure = RecordingGateFailure;
  struct Case {
    const char* name;
    HotkeyAction action;
    backend::FormattingMode formatting;
    bool backend;
    bool signedIn;
    bool reachable;
    std::optional<Failure> failure;
  };
  const auto local = backend::FormattingMode::local;
  const auto cloud = backend::FormattingMode::cloud;
  const Case cases[] = {
      {"local dictation, nothing else", HotkeyAction::dictate, local, false, false, false, std::nullopt},
      {"cloud dictation without a backend", HotkeyAction::dictate, cloud, false, false, false, std::nullopt},
      {"Ask without a backend", HotkeyAction::command, local, false, true, true, Failure::sessionExpired},
      {"Ask signed out", HotkeyAction::command, local, true, false, true, Failure::signInRequired},
      {"cloud dictation offline", HotkeyAction::handsFree, cloud, true, true, false, Failure::offline},
      {"cloud dictation ready", HotkeyAction::dictate, cloud, true, true, true, std::nullopt},
      {"Ask ready", HotkeyAction::command, local, true, true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h(false, c.backend);
    if (c.signedIn) h.signInForAsk();
    FormattingTestKit::setFormattingMode(h.state->formatting(), c.formatting);
    h.kit.reachability->reachable = c.reachable;
    EXPECT_EQ(h.state->shortcutPress().recordingGateFailure(c.action), c.failure);
  }
}

// Without an account service Ask cannot run at all. Right Alt is AltGr on many layouts: a
// press with another key before its release (AltGr+q typing "@"), however long it was held,
// says nothing and leaves the keyboard alone. Right Alt pressed and released alone says once
// what Ask needs and where it is set, instead of "Reconnect your account", on a card that does
// not take the keyboard, so offers no key and goes by itself; then the Ask shortcut is off.
TEST(ShortcutActionsTest, WithoutAnAccountServiceOnlyTheAskKeyAloneSaysOnceWhatAskNeeds) {
  SessionHarness h;
  h.state->ask().setCommandModeEnabled(true);
  h.neighbours->gateFailure = RecordingGateFailure::sessionExpired;
  h.state->pillPresenter().createPillWindow();
  h.listen();
  ASSERT_TRUE(h.kit.taps.last->bindings().contains(HotkeyAction::command));
  for (const auto held : {10ms, 400ms}) {
    SCOPED_TRACE(held.count());
    h.pressKey(keys::rightOption);
    h.advance(held);
    h.typeKey(12);
    h.releaseKey(keys::rightOption);
    EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get()) << "AltGr typed a character";
    EXPECT_TRUE(h.records("command.account_service_missing").empty());
    EXPECT_TRUE(h.kit.taps.last->bindings().contains(HotkeyAction::command));
  }

  h.pressKey(keys::rightOption);
  h.releaseKey(keys::rightOption);
  const auto card = h.state->pillPresenter().pillErrorState().get();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "Ask needs an account service");
  EXPECT_NE(card->body.find("TAVRIN_APP_CONFIG"), std::string::npos);
  EXPECT_EQ(h.kit.windows->pillWindow->reviewActivations, 0) << "the card leaves the keyboard where it is";
  EXPECT_FALSE(card->holdsKeyboard) << "so it offers no key";
  EXPECT_FALSE(h.kit.taps.last->bindings().contains(HotkeyAction::command));
  EXPECT_TRUE(h.kit.taps.last->bindings().contains(HotkeyAction::dictate));
  h.advance(PillPresenter::kUnheldCardLifetime);
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get()) << "the card goes by itself";

  h.state->pillPresenter().publishPillErrorState(std::nullopt);
  h.pressKey(keys::rightOption);
  h.releaseKey(keys::rightOption);
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get()) << "said once";
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_EQ(h.records("command.account_service_missing").size(), 1U);
  EXPECT_TRUE(h.recorder->events.empty());
}

// With an account service, an Ask key held alone records; another key while it is held (AltGr
// typing a character after a long hold) ends that capture without a trace, and a quick AltGr
// chord starts nothing at all.
TEST(ShortcutActionsTest, AnotherKeyWhileTheAskKeyIsHeldIsNoAsk) {
  SessionHarness h(false, true);
  h.signInForAsk();
  h.state->ask().setCommandModeEnabled(true);
  h.listen();
  h.pressKey(keys::rightOption);
  h.typeKey(12);
  h.releaseKey(keys::rightOption);
  h.advance(1s);
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_TRUE(h.records("recording.requested").empty()) << "a quick AltGr chord is no press";

  h.pressKey(keys::rightOption);
  h.advance(300ms);
  ASSERT_EQ(h.state->captureSession().state().get(), State::recording) << "held alone, the Ask starts";
  h.typeKey(12);
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_EQ(h.records("recording.cancelled_by_another_key").size(), 1U);
  h.releaseKey(keys::rightOption);
  h.advance(1s);
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_TRUE(h.neighbours->handOffs.empty());
  EXPECT_FALSE(h.state->pillPresenter().pillErrorState().get());
}

// Right Alt, the Ask key, is the layout's AltGr while the test's layout is installed.
shortcuts::ScopedKeyboardLayoutNames rightAltIsAltGr() {
  return shortcuts::ScopedKeyboardLayoutNames(std::make_shared<shortcuts::FakeKeyboardLayoutNames>(
      std::map<shortcuts::KeyCode, std::string>{}, true));
}
// Right Alt pressed and released alone.
void tapRightAlt(SessionHarness& h) {
  h.pressKey(keys::rightOption);
  h.releaseKey(keys::rightOption);
}
// AltGr held a while before a character's key, as by a user looking for the key of "@".
void typeWithAltGr(SessionHarness& h) {
  h.pressKey(keys::rightOption);
  h.advance(400ms);
  h.typeKey(12);
  h.releaseKey(keys::rightOption);
}

// Where the layout makes the Ask key its AltGr, the key counts only once released alone, so it
// cannot be held while the user speaks: a tap starts a hands-free Ask with the selection read
// at the tap, and the next tap sends it, also when it comes while the capture still starts.
// AltGr typing a character meanwhile starts nothing.
TEST(ShortcutActionsTest, OnALayoutWhoseAltGrIsTheAskKeyATapStartsAHandsFreeAskAndTheNextTapSendsIt) {
  const auto german = rightAltIsAltGr();
  for (const bool tappedWhileStarting : {false, true}) {
    SCOPED_TRACE(tappedWhileStarting ? "second tap while starting" : "second tap once recording");
    SessionHarness h(false, true);
    h.signInForAsk();
    showMailFixtureWindow(h, "Dear Sam", {0, 4});
    h.listen();
    typeWithAltGr(h);
    h.advance(1s);
    EXPECT_TRUE(h.records("recording.requested").empty()) << "AltGr typed a character";
    EXPECT_TRUE(h.records("context.captured").empty());

    if (tappedWhileStarting) h.recorder->starts.push_back({200ms, std::nullopt});
    tapRightAlt(h);
    ASSERT_EQ(h.state->captureSession().state().get(), State::recording);
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::toggle);
    EXPECT_TRUE(h.state->shortcuts().hotkeyManager().toggleRecordingActive());
    EXPECT_TRUE(h.state->captureSession().progress().isCommandModeRecording);
    EXPECT_EQ(h.metadata("context.captured", "mode"), "command");
    EXPECT_EQ(h.metadata("context.captured", "selectedTextLength"), "4");
    EXPECT_EQ(
        h.state->pillPresenter().transientFeedback().get(),
        TransientPillState(TransientPillState::Value(TransientPillState::CommandDetected{"Editing: Mail"})));
    typeWithAltGr(h);
    EXPECT_EQ(h.state->captureSession().state().get(), State::recording) << "AltGr typed a character";

    if (!tappedWhileStarting) h.deliverAndArm(8000);
    tapRightAlt(h);
    if (tappedWhileStarting) {
      EXPECT_EQ(h.records("recording.toggle_stop_deferred").size(), 1U);
      EXPECT_EQ(h.state->captureSession().state().get(), State::recording);
      h.advance(200ms);
      h.deliverAndArm(8000);
    }
    EXPECT_TRUE(h.records("recording.toggle_stop_ignored_startup").empty());
    EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
    ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
    EXPECT_TRUE(h.neighbours->handOffs[0].intent.isCommandMode);
    ASSERT_TRUE(h.neighbours->handOffs[0].intent.dictationContext);
    EXPECT_EQ(h.neighbours->handOffs[0].intent.dictationContext->selectedText, "Dear");
  }
}

// Under a shown answer a tap starts the follow-up hands-free, as the pill's button does, and the
// next tap sends it; Escape cancels a tapped Ask as any capture.
TEST(ShortcutActionsTest, ATappedFollowUpEndsAtTheNextTapAndEscapeCancelsATappedAsk) {
  const auto german = rightAltIsAltGr();
  for (const bool followUp : {true, false}) {
    SCOPED_TRACE(followUp ? "a follow-up" : "Escape");
    SessionHarness h(false, true);
    h.signInForAsk();
    showMailFixtureWindow(h, "Dear Sam", {0, 4});
    h.listen();
    if (followUp)
      AskTestKit::setAnswerState(
          h.state->ask(), ask::AssistantTurnAnswerState{"s", "t", "title", "the answer", {}, false, {}});
    tapRightAlt(h);
    ASSERT_TRUE(h.state->captureSession().activeCaptureIntent());
    EXPECT_EQ(h.state->captureSession().activeCaptureIntent()->isAssistantFollowUp, followUp);
    EXPECT_EQ(h.state->captureSession().recordingMode(), app::RecordingMode::toggle);
    h.deliverAndArm(8000);
    if (followUp) {
      tapRightAlt(h);
      EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
      ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
      EXPECT_TRUE(h.neighbours->handOffs[0].intent.isAssistantFollowUp);
    } else {
      h.typeKey(shortcuts::HotkeyManager::escapeKeyCode);
      EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
      EXPECT_TRUE(h.neighbours->handOffs.empty());
    }
  }
}

// Without an account service a tap of such a key says once what Ask needs, at the tap itself
// as at a press released alone, and starts nothing.
TEST(ShortcutActionsTest, WithoutAnAccountServiceATapOfAnAltGrAskKeySaysOnceWhatAskNeeds) {
  const auto german = rightAltIsAltGr();
  SessionHarness h;
  h.state->ask().setCommandModeEnabled(true);
  h.neighbours->gateFailure = RecordingGateFailure::sessionExpired;
  h.listen();
  typeWithAltGr(h);
  EXPECT_TRUE(h.records("command.account_service_missing").empty()) << "AltGr typed a character";
  tapRightAlt(h);
  const auto card = h.state->pillPresenter().pillErrorState().get();
  ASSERT_TRUE(card) << "said at the tap itself";
  EXPECT_EQ(card->title, "Ask needs an account service");
  EXPECT_FALSE(h.kit.taps.last->bindings().contains(HotkeyAction::command));
  tapRightAlt(h);
  EXPECT_EQ(h.records("command.account_service_missing").size(), 1U);
  EXPECT_EQ(h.state->captureSession().state().get(), State::ready);
  EXPECT_TRUE(h.records("recording.requested").empty());
  EXPECT_TRUE(h.recorder->events.empty());
}

// A tap is the press's release too, yet the account preflight of a tapped Ask runs to its end
// as a held Ask key's does, not cancelled as at a release.
TEST(ShortcutActionsTest, ATappedAskWithoutAFreshSessionWaitsForTheAccount) {
  const auto german = rightAltIsAltGr();
  SessionHarness h;
  h.state->ask().setCommandModeEnabled(true);
  h.listen();
  tapRightAlt(h);
  h.advance(1s);
  EXPECT_EQ(h.metadata("recording.cloud_preflight.started", "action"), "command");
  EXPECT_TRUE(h.records("recording.cloud_preflight.cancelled").empty());
  EXPECT_EQ(h.metadata("recording.cloud_preflight.stale", "action"), "command");
}

TEST(ShortcutActionsTest, AIFormattingSwitchesOffAfterARunOfFailures) {
  using Kind = Formatting::FormattingFailureKind;
  struct Case {
    const char* name;
    std::vector<std::pair<Kind, bool>> outcomes;  // kind, succeeded
    const char* trigger;                          // none: stays on
  };
  const Case cases[] = {
      {"three formatting failures",
       {{Kind::formatting, false}, {Kind::formatting, false}, {Kind::formatting, false}},
       "formatting"},
      {"a success between",
       {{Kind::formatting, false},
        {Kind::formatting, false},
        {Kind::formatting, true},
        {Kind::formatting, false}},
       nullptr},
      {"two and two",
       {{Kind::structuredCapture, false},
        {Kind::structuredCapture, false},
        {Kind::formatting, false},
        {Kind::formatting, false}},
       "both"},
      {"commands only", {{Kind::command, false}, {Kind::command, false}, {Kind::command, false}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionHarness h;
    for (const auto& [kind, succeeded] : c.outcomes)
      h.state->formatting().recordFormattingFailure(succeeded, kind);
    EXPECT_EQ(h.state->formatting().llmPostProcessingRuntimeDisabled().get(), c.trigger != nullptr);
    if (!c.trigger) continue;
    EXPECT_EQ(h.metadata("llm.auto_disabled", "trigger"), c.trigger);
    EXPECT_EQ(h.state->pillPresenter().transientFeedback().get(),
              TransientPillState(TransientPillState::Simple::smartFormattingDisabled));
    EXPECT_EQ(h.state->formatting().consecutiveLLMFormattingFailures(), 0);
  }
}

TEST(ShortcutActionsTest, TheRetryOfAFailedTranscriptionRunsOnceOnTheKeptAudio) {
  SessionHarness h;
  CaptureSessionTestKit::progress(h.state->captureSession()).pendingRetryAudio =
      std::vector<float>(16000, 0.1F);
  h.state->pillPresenter().presentPillError(pill_errors::transcriptionFailed());
  ASSERT_EQ(h.state->pillPresenter().pillErrorState().get()->primaryAction,
            PillErrorAction::retryTranscription);
  h.state->captureSession().retryFailedTranscription();
  h.state->captureSession().retryFailedTranscription();
  h.kit.main.runUntilIdle();
  EXPECT_EQ(h.state->captureSession().state().get(), State::transcribing);
  ASSERT_EQ(h.neighbours->handOffs.size(), 1U);
  EXPECT_TRUE(h.neighbours->handOffs[0].isRetry);
  EXPECT_FALSE(h.neighbours->handOffs[0].captureEpoch);
  EXPECT_FALSE(h.state->captureSession().progress().pendingRetryAudio);
}

}  // namespace
}  // namespace tavrin::app
