#include "ui/pill/AppStatePillView.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/AppStateTestKit.h"
#include "app/ask/Ask.h"
#include "app/ask/AskTestKit.h"
#include "app/pill/PillPresenter.h"
#include "app/session/CaptureSession.h"
#include "app/settings/SettingsKeys.h"
#include "app/speech/LivePreview.h"
#include "app/startup/Permissions.h"
#include "insertion/ClipboardManager.h"
#include "insertion/InsertionFakes.h"
#include "ui/pill/PillCallouts.h"
#include "ui/pill/PillTestKit.h"
#include "ui/setup/SetupText.h"
// clang-format off
#include <QCoreApplication>

#include "ui/pill/FloatingPill.h"
#include "ui/testing/QtTestApplication.h"
#include "app/session/CaptureSessionTestKit.h"
// clang-format on

namespace tavrin::ui::pill {
namespace {

using app::AskTestKit;
using app::testing::AppStateKit;

TEST(AppStatePillViewTest, ReadsThePublishedValuesAndHearsTheirChanges) {
  AppStateKit kit;
  auto state = kit.make();
  int changes = 0;
  AppStatePillView view(*state, {});
  auto subscription = view.observeInputs([&] { ++changes; });
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::recording);
  app::CaptureSessionTestKit::setPTTRecording(state->captureSession(), true);
  state->pillPresenter().publishTransientFeedback(
      app::TransientPillState(app::TransientPillState::Simple::noSpeech));
  kit.main.runUntilIdle();
  EXPECT_EQ(changes, 3);
  const PillInputs inputs = view.inputs();
  EXPECT_EQ(inputs.state, app::State::recording);
  EXPECT_TRUE(inputs.isPTTRecording);
  EXPECT_EQ(displayState(inputs), DisplayState::noSpeech);
  EXPECT_FALSE(inputs.shortcutDisplayText.empty());
  subscription.cancel();
  app::CaptureSessionTestKit::setState(state->captureSession(), app::State::ready);
  kit.main.runUntilIdle();
  EXPECT_EQ(changes, 3);
}

TEST(AppStatePillViewTest, TheCaptureInputsComeFromTheSession) {
  AppStateKit kit;
  auto state = kit.make();
  int changes = 0;
  AppStatePillView view(*state, {});
  auto subscription = view.observeInputs([&] { ++changes; });
  const auto icon = std::make_shared<const PillAppIcon>(PillAppIcon{1, 1, {0xff00ff00}});
  state->captureSession().setContextAppIcon(icon);
  app::CaptureSessionTestKit::setDurationWarningActive(state->captureSession(), true);
  app::CaptureSessionTestKit::progress(state->captureSession()).isCommandModeRecording = true;
  EXPECT_EQ(view.inputs().liveTranscriptPreview, std::nullopt);
  // A frozen preview still shows its text until the capture finishes.
  state->livePreview().liveTranscriptPreview =
      pipeline::LiveTranscriptPreviewState{"hello there", pipeline::LiveTranscriptPreviewPhase::frozen};
  kit.main.runUntilIdle();
  EXPECT_EQ(changes, 3);
  const PillInputs inputs = view.inputs();
  EXPECT_EQ(inputs.contextAppIcon, icon);
  EXPECT_TRUE(inputs.durationWarningActive);
  EXPECT_TRUE(inputs.isCommandModeRecording);
  EXPECT_EQ(inputs.liveTranscriptPreview, "hello there");
}

TEST(AppStatePillViewTest, ControlsReachTheAppStateOrTheShell) {
  AppStateKit kit;
  auto state = kit.make();
  std::vector<std::string> shell;
  PillShellOperations operations;
  operations.terminate = [&] { shell.push_back("terminate"); };
  insertion::testing::FakePasteboard pasteboard;
  operations.pasteboard = &pasteboard;
  operations.focusPillForReview = [&] { shell.push_back("focus"); };
  AppStatePillView view(*state, operations);
  auto& actions = view.actions();

  state->pillPresenter().publishPillErrorState(app::pill_errors::insertionFailed());
  actions.focusPillForCardTap();
  actions.dismissPillError();
  EXPECT_FALSE(state->pillPresenter().pillErrorState().get());
  actions.focusPillForCardTap();  // nothing shown: no focus
  state->pillPresenter().publishTransientFeedback(
      app::TransientPillState(app::TransientPillState::Simple::smartFormattingDisabled));
  actions.dismissTransientNotice();
  EXPECT_FALSE(state->pillPresenter().transientFeedback().get());
  state->setPillVisible(true);
  actions.applyPillVisible(false);
  EXPECT_FALSE(state->pillPresenter().pillVisible().get());
  actions.copyTextToPasteboard("hello");
  actions.terminate();
  actions.stopRecordingAndTranscribe();  // not supplied: nothing happens
  actions.allowAccessibilityAccess();
  actions.allowMicrophoneAccess();
  kit.systemSettings->opens = false;  // no sound settings tool on this desktop
  actions.allowMicrophoneAccess();
  kit.main.runUntilIdle();
  EXPECT_EQ(shell, (std::vector<std::string>{"focus", "terminate"}));
  EXPECT_EQ(kit.systemSettings->opened,
            (std::vector<std::string>(2, app::Permissions::kMicrophoneSettingsURL)));
  EXPECT_EQ(kit.records("permission.callout.open_microphone_settings").size(), 1u);
  EXPECT_EQ(kit.records("permission.callout.open_microphone_settings.failed").size(), 1u);
  ASSERT_EQ(pasteboard.items.size(), 1u);
  ASSERT_EQ(pasteboard.items[0].size(), 1u);  // plain text only, no transient marker
  EXPECT_EQ(pasteboard.items[0][0].first, insertion::kPlainTextType);
  EXPECT_EQ(std::string(pasteboard.items[0][0].second.begin(), pasteboard.items[0][0].second.end()), "hello");
  EXPECT_EQ(kit.records("permission.callout.recheck_accessibility").size(), 1u);
}

// No desktop pane grants keyboard access, so the card names what the session lacks and its
// button looks again; "Allow Microphone access" with no sound settings program says so.
TEST(AppStatePillViewTest, ThePermissionCardSaysWhatIsMissingAndItsButtonsAct) {
  AppStateKit kit;
  const std::string refusal = "Shortcuts and text insertion need an X11 session; no X display answers.";
  kit.accessibility->trusted = false;
  kit.accessibility->refusal = refusal;
  kit.taps.failWith = "no X display";
  kit.defaults().setBool(app::settings_keys::kHasCompletedOnboarding, true);
  auto state = kit.make();
  AppStatePillView view(*state, {});
  state->permissions().isAccessibilityGranted = false;
  state->permissions().micPermissionGranted = false;
  state->pillPresenter().refreshPermissionWarning();
  auto inputs = view.inputs();
  EXPECT_EQ(inputs.accessibilityRefusal, refusal);
  const auto card = permissionCallout(inputs);
  EXPECT_NE(card.message.find(refusal), std::string::npos) << card.message;
  ASSERT_EQ(card.primaryButtons.size(), 2u);
  EXPECT_EQ(card.primaryButtons[1].title, "Check Again");
  EXPECT_EQ(permissionCalloutMessage(inputs).find(setup::kSoundSettingsMissingText), std::string::npos);

  kit.systemSettings->opens = false;
  view.actions().allowMicrophoneAccess();
  kit.main.runUntilIdle();
  EXPECT_NE(permissionCalloutMessage(view.inputs()).find(setup::kSoundSettingsMissingText),
            std::string::npos);

  // The session gives it now: looking again takes the keyboard part of the warning away.
  kit.accessibility->trusted = true;
  kit.taps.failWith.reset();
  view.actions().allowAccessibilityAccess();
  kit.main.runUntilIdle();
  EXPECT_TRUE(state->permissions().isAccessibilityGranted.get());
  EXPECT_TRUE(view.inputs().accessibilityRefusal.empty());
  const auto shown = state->pillPresenter().transientFeedback().get();
  EXPECT_NE(shown, app::TransientPillState(app::PermissionWarning::accessibility));
  EXPECT_NE(shown, app::TransientPillState(app::PermissionWarning::both));
}

TEST(AppStatePillViewTest, TheAnswerCardReadsTheAskRecordsAndWritesTheViewedExchange) {
  AppStateKit kit;
  auto state = kit.make();
  std::vector<std::string> shell;
  PillShellOperations operations;
  operations.focusPillForReview = [&] { shell.push_back("focus"); };
  AppStatePillView view(*state, operations);
  int changes = 0;
  auto subscription = view.observeInputs([&] { ++changes; });
  ::tavrin::ask::AssistantTurnAnswerState answer;
  answer.messages.push_back({"TURN-1", "question", "answer"});
  AskTestKit::setAnswerState(state->ask(), answer);
  AskTestKit::setFollowUpState(state->ask(), ::tavrin::ask::AssistantTurnFollowUpState{});
  kit.main.runUntilIdle();
  EXPECT_EQ(changes, 2);
  const PillInputs inputs = view.inputs();
  EXPECT_TRUE(inputs.hasAssistantAnswer);
  EXPECT_EQ(inputs.assistantTurnAnswerState, answer);
  EXPECT_TRUE(inputs.assistantTurnFollowUpState);
  EXPECT_FALSE(inputs.commandShortcutDisplayText.empty());
  EXPECT_EQ(displayState(inputs), DisplayState::assistantTurnAnswer);

  auto& actions = view.actions();
  actions.publishViewedAnswerMessage("TURN-1");
  EXPECT_EQ(state->ask().assistantTurnAnswerViewedMessageID().get(), std::optional<std::string>("TURN-1"));
  actions.focusPillForCardTap();  // an answer takes the keyboard as an error does
  actions.dismissAssistantAnswer();
  EXPECT_FALSE(state->ask().assistantTurnAnswerState().get());
  EXPECT_FALSE(state->ask().assistantTurnAnswerViewedMessageID().get());
  EXPECT_EQ(shell, (std::vector<std::string>{"focus"}));
  EXPECT_EQ(kit.records("assistant.turn.answer.dismissed").size(), 1u);
}

TEST(AppStatePillViewTest, ReduceMotionFollowsTheDesktop) {
  AppStateKit kit;
  auto state = kit.make();
  auto source = std::make_shared<testing::FakeReduceMotionSource>();
  source->initial = true;
  PillShellOperations operations;
  operations.reduceMotion = std::make_shared<ReduceMotionSetting>(kit.main, source);
  AppStatePillView view(*state, operations);
  EXPECT_TRUE(view.reduceMotion());
  int changes = 0;
  auto subscription = view.observeInputs([&] { ++changes; });
  std::thread([&] { source->report(false); }).join();
  EXPECT_TRUE(view.reduceMotion());  // takes effect on the main executor
  kit.main.runUntilIdle();
  EXPECT_FALSE(view.reduceMotion());
  EXPECT_EQ(changes, 1);
  source->report(std::nullopt);  // the desktop stopped saying: motion stays on
  kit.main.runUntilIdle();
  EXPECT_FALSE(view.reduceMotion());
  EXPECT_FALSE(AppStatePillView(*state, {}).reduceMotion());
}

TEST(AppStatePillViewTest, TheAppStateShowsAndHidesThePanel) {
  ui::testing::qtTestApplication();
  AppStateKit kit;
  auto state = kit.make();
  auto window = makeFloatingPill(*state, kit.main, foundation::DiagnosticLog::shared(), {});
  state->pillPresenter().setPillWindow(window);
  EXPECT_FALSE(window->isVisible());
  state->setPillVisible(true);
  kit.main.runUntilIdle();
  EXPECT_TRUE(window->isVisible());
  state->pillPresenter().publishPillErrorState(app::pill_errors::insertionFailed());
  kit.main.runUntilIdle();
  EXPECT_TRUE(window->reviewActivationEnabled());
  state->pillPresenter().dismissPillError();
  state->setPillVisible(false);
  kit.main.runUntilIdle();
  EXPECT_FALSE(window->reviewActivationEnabled());
  EXPECT_FALSE(window->isVisible());
  state->pillPresenter().setPillWindow(nullptr);
}

}  // namespace
}  // namespace tavrin::ui::pill
