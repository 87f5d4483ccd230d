#include "ui/pill/PillModel.h"

#include <gtest/gtest.h>

#include "ui/pill/PillTestKit.h"

namespace tavrin::ui::pill {
namespace {

using namespace std::chrono_literals;
using DS = DisplayState;
using Notice = app::TransientPillState;
using app::State;

class PillModelTest : public ::testing::Test {
 public:
  PillModelTest() {
    app.change([](PillInputs& inputs) { inputs.state = State::ready; });
    main.runUntilIdle();
    model.onChange = [this] { ++redraws; };
    model.appear();
  }

  template <class Change>
  void change(Change&& edit) {
    app.change(std::forward<Change>(edit));
    main.runUntilIdle();
  }
  std::vector<std::string>& calls() { return app.actions_.calls; }

  runtime::VirtualExecutor main;
  foundation::CapturingLogSink journal;
  testing::FakePillAppState app{main};
  std::shared_ptr<foundation::DiagnosticLog> diagnostics = testing::makePillTestLog(journal, main.clock());
  PillModel model{main, diagnostics, app};
  int redraws = 0;
};

TEST_F(PillModelTest, ChangesInOneTurnMakeOneTransition) {
  app.change(
      [](PillInputs& inputs) { inputs.transientFeedback = Notice(Notice::Simple::copiedToClipboard); });
  app.change([](PillInputs& inputs) { inputs.transientFeedback = Notice(Notice::Simple::noSpeech); });
  main.runUntilIdle();
  main.advance(1s);
  EXPECT_EQ(model.view().renderedState, DS::noSpeech);
  int started = 0;
  diagnostics->recentEntries(1);
  for (const auto& record : journal.records())
    started += record.eventCode == "floating_pill.transition.started";
  EXPECT_EQ(started, 1);
}

TEST_F(PillModelTest, ARecordingTakesItsSnapshotAndGrowsTheBar) {
  auto icon = std::make_shared<PillAppIcon>(PillAppIcon{1, 1, {0xffff0000}});
  change([&](PillInputs& inputs) {
    inputs.state = State::recording;
    inputs.isPTTRecording = true;
    inputs.isCommandModeRecording = true;
    inputs.contextAppIcon = icon;
  });
  main.advance(1s);
  EXPECT_EQ(model.view().renderedState, DS::recording);
  EXPECT_TRUE(model.view().recordingIsPTT);
  EXPECT_TRUE(model.view().capturePresentationIsCommandMode);
  EXPECT_EQ(model.view().capturePresentationAppIcon, icon);
  EXPECT_NEAR(model.animator().value(channelOf(PillChannel::pillWidth)), 224, 0.01);
  EXPECT_NEAR(model.animator().value(channelOf(PillChannel::pillHeight)), 56, 0.01);
  // The app's icon changing later does not change the capture's.
  change([](PillInputs& inputs) { inputs.contextAppIcon.reset(); });
  EXPECT_EQ(captureAppIcon(model.view(), model.inputs()), icon);

  change([](PillInputs& inputs) { inputs.state = State::transcribing; });
  EXPECT_TRUE(model.view().pttTranscribing);
  change([](PillInputs& inputs) { inputs.state = State::ready; });
  main.advance(1s);
  EXPECT_EQ(model.view().renderedState, DS::idleResting);
  EXPECT_FALSE(model.view().pttTranscribing);
  EXPECT_FALSE(model.view().recordingIsPTT);
  EXPECT_NEAR(model.animator().value(channelOf(PillChannel::pillWidth)), 40, 0.01);
  EXPECT_FALSE(model.animator().isMoving());
}

TEST_F(PillModelTest, PushToTalkTurnedHandsFreeShowsTheLock80msLater) {
  change([](PillInputs& inputs) {
    inputs.state = State::recording;
    inputs.isPTTRecording = true;
  });
  main.advance(1s);
  EXPECT_FALSE(model.view().showLockIcon);
  change([](PillInputs& inputs) { inputs.isPTTRecording = false; });
  main.advance(79ms);
  EXPECT_FALSE(model.view().showLockIcon);
  main.advance(1ms);
  EXPECT_TRUE(model.view().showLockIcon);
  EXPECT_FALSE(model.view().recordingIsPTT);
}

// The capture's mode is the recording's, whether the pill rests on screen or (hidden at rest,
// the default) appears as the recording begins: a held recording offers no cancel or stop on
// hover and its transcription shows no lock; a hands-free one does.
TEST(PillCaptureModeTest, TheModeComesFromTheRecordingNotFromThePillsVisibility) {
  struct Case {
    bool visibleAtRest;
    bool pushToTalk;
  };
  for (const Case row : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(row.visibleAtRest ? "visible" : "hidden") + " at rest, " +
                 (row.pushToTalk ? "push-to-talk" : "hands-free"));
    runtime::VirtualExecutor main;
    foundation::CapturingLogSink journal;
    testing::FakePillAppState app{main};
    app.change([](PillInputs& inputs) { inputs.state = State::ready; });
    main.runUntilIdle();
    PillModel model{main, testing::makePillTestLog(journal, main.clock()), app};
    if (row.visibleAtRest) model.appear();
    app.change([&](PillInputs& inputs) {
      inputs.state = State::recording;
      inputs.isPTTRecording = row.pushToTalk;
    });
    // The panel shows as soon as the app state records, before the change is heard.
    if (!row.visibleAtRest) model.appear();
    main.runUntilIdle();
    main.advance(1s);
    EXPECT_EQ(model.view().renderedState, DS::recording);
    EXPECT_EQ(model.view().recordingIsPTT, row.pushToTalk);
    EXPECT_EQ(model.view().showLockIcon, !row.pushToTalk);
    model.setHovering(true);
    main.runUntilIdle();
    EXPECT_EQ(showsHoverControls(model.view()), !row.pushToTalk);
    model.setHovering(false);
    app.change([](PillInputs& inputs) { inputs.state = State::transcribing; });
    main.runUntilIdle();
    main.advance(1s);
    EXPECT_EQ(model.view().pttTranscribing, row.pushToTalk);
  }
}

TEST_F(PillModelTest, ADetectedCommandRaisesTheNotch70msLaterAndTheEndHidesIt) {
  change([](PillInputs& inputs) { inputs.state = State::recording; });
  main.advance(1s);
  change([](PillInputs& inputs) { inputs.transientFeedback = Notice(Notice::CommandDetected{"rewrite"}); });
  main.advance(69ms);
  EXPECT_FALSE(model.view().commandNotchVisible);
  main.advance(1ms);
  EXPECT_TRUE(model.view().commandNotchVisible);
  change([](PillInputs& inputs) {
    inputs.state = State::transcribing;
    inputs.transientFeedback.reset();
  });
  main.advance(1s);
  EXPECT_FALSE(model.view().commandNotchVisible);
}

TEST_F(PillModelTest, AChangedErrorForgetsItsMeasuredHeight) {
  change([](PillInputs& inputs) {
    inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed, "A", "B");
  });
  main.advance(1s);
  model.recordPillErrorHeight(177.2);
  EXPECT_EQ(model.view().pillErrorMeasuredHeight, 178);
  model.recordPillErrorHeight(0);
  EXPECT_EQ(model.view().pillErrorMeasuredHeight, 178);
  main.advance(1s);
  EXPECT_NEAR(model.animator().value(channelOf(PillChannel::pillHeight)), 178, 0.01);
  change([](PillInputs& inputs) { inputs.pillErrorState->body = "Another"; });
  EXPECT_EQ(model.view().pillErrorMeasuredHeight, std::nullopt);
}

TEST_F(PillModelTest, EachControlCallsExactlyOneOperation) {
  struct Case {
    const char* name;
    std::function<void(PillModelTest&)> arrange;
    std::function<void(PillModel&)> act;
    std::vector<std::string> calls;
  };
  auto render = [](std::function<void(PillInputs&)> edit) {
    return [edit](PillModelTest& test) {
      test.change(edit);
      test.main.advance(1s);
    };
  };
  const std::vector<Case> cases = {
      {"model retry",
       render([](PillInputs& i) { i.state = State::modelLoadFailed; }),
       [](PillModel& m) { m.tapStatusRow(); },
       {"retryModelWarmup(pill_retry,false)"}},
      {"transcription retry",
       render([](PillInputs& i) { i.transientFeedback = Notice(Notice::Simple::transcriptionFailed); }),
       [](PillModel& m) { m.tapStatusRow(); },
       {"retryFailedTranscription"}},
      {"audio retry",
       render([](PillInputs& i) { i.transientFeedback = Notice(Notice::Simple::audioFailed); }),
       [](PillModel& m) { m.tapStatusRow(); },
       {"retryAudioFromPill"}},
      {"row without tap",
       render([](PillInputs& i) { i.transientFeedback = Notice(Notice::Simple::tooShort); }),
       [](PillModel& m) { m.tapStatusRow(); },
       {}},
      {"cancel",
       render([](PillInputs& i) { i.state = State::recording; }),
       [](PillModel& m) { m.tapCancel(); },
       {"dismissPillErrorOrCancel"}},
      {"stop while recording",
       render([](PillInputs& i) { i.state = State::recording; }),
       [](PillModel& m) { m.tapStop(); },
       {"stopRecordingAndTranscribe"}},
      {"stop after the recording ended",
       render([](PillInputs& i) { i.state = State::transcribing; }),
       [](PillModel& m) { m.tapStop(); },
       {}},
      {"card tap", render([](PillInputs&) {}), [](PillModel& m) { m.tapCard(); }, {"focusPillForCardTap"}},
      {"error dismiss",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.dismissError(); },
       {"dismissPillError"}},
      {"error primary",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.performErrorAction(); },
       {"performPillErrorAction"}},
      {"hide",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.menuAction(PillMenuItem::Kind::hide); },
       {"applyPillVisible(false)"}},
      {"copy last dictation",
       render([](PillInputs& i) { i.lastTranscription = "hello\nthere"; }),
       [](PillModel& m) { m.menuAction(PillMenuItem::Kind::copyLastDictation); },
       {"copyTextToPasteboard(hello\nthere)"}},
      {"quit",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.menuAction(PillMenuItem::Kind::quit); },
       {"terminate"}},
      {"microphone",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.calloutAction(CalloutAction::allowMicrophone); },
       {"allowMicrophoneAccess"}},
      {"accessibility",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.calloutAction(CalloutAction::allowAccessibility); },
       {"allowAccessibilityAccess"}},
      {"open settings",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.calloutAction(CalloutAction::openSettings); },
       {"openFormattingSettings"}},
      {"dismiss notice",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.calloutAction(CalloutAction::dismiss); },
       {"dismissTransientNotice"}},
      {"callout quit",
       render([](PillInputs&) {}),
       [](PillModel& m) { m.calloutAction(CalloutAction::quit); },
       {"terminate"}},
  };
  for (const auto& c : cases) {
    change([](PillInputs& i) {
      i = PillInputs{};
      i.state = State::ready;
    });
    main.advance(1s);
    c.arrange(*this);
    calls().clear();
    c.act(model);
    EXPECT_EQ(calls(), c.calls) << c.name;
  }
}

TEST_F(PillModelTest, TimersRunOnlyWhileNeeded) {
  main.advance(1s);
  EXPECT_EQ(main.pendingDelayedCount(), 0u);  // resting: nothing ticks
  change([](PillInputs& inputs) {
    inputs.state = State::recording;
    inputs.durationWarningActive = true;
    inputs.recordingStartedAt = runtime::WallTime{};
  });
  main.advance(1s);
  const int before = redraws;
  main.advance(1s);
  EXPECT_GE(redraws - before, 60);  // the bars' frames
  model.disappear();
  main.advance(1s);
  const int hidden = redraws;
  main.advance(1s);
  EXPECT_EQ(redraws, hidden);
}

TEST_F(PillModelTest, ALevelChangeRedrawsWithoutTheTimeline) {
  change([](PillInputs& inputs) { inputs.state = State::transcribing; });
  main.advance(1s);
  const int before = redraws;
  app.setLevel(0.5F);
  main.advance(1s);
  EXPECT_GT(redraws, before);
  EXPECT_NEAR(model.presentedLevel(), 0.5, 1e-3);
}

TEST(PillAnimatorTest, EasesAndSpringsReachTheirTargets) {
  runtime::VirtualExecutor main;
  PillAnimator animator(main);
  int frames = 0;
  animator.onFrame = [&] { ++frames; };
  animator.animate(1, 0, std::nullopt);
  animator.animate(1, 1, design::AnimationPresets::pillFade);
  main.advance(80ms);
  const double halfway = animator.value(1);
  EXPECT_GT(halfway, 0.5);  // ease-out runs ahead of linear
  EXPECT_LT(halfway, 1);
  main.advance(200ms);
  EXPECT_DOUBLE_EQ(animator.value(1), 1);
  animator.animate(2, 40, std::nullopt);
  animator.animate(2, 224, design::AnimationPresets::pillSpring);
  main.advance(100ms);
  animator.animate(2, 40, design::AnimationPresets::pillSpring);  // retargeted mid-flight
  main.advance(2s);
  EXPECT_NEAR(animator.value(2), 40, 0.01);
  EXPECT_FALSE(animator.isMoving());
  const int settled = frames;
  main.advance(1s);
  EXPECT_EQ(frames, settled);
  EXPECT_NEAR(PillAnimator::bezier(0.42, 0, 0.58, 1, 0.5), 0.5, 1e-6);
}

}  // namespace
}  // namespace tavrin::ui::pill
