#include "ui/pill/PillLayout.h"

#include <gtest/gtest.h>

#include "ui/pill/PillCallouts.h"
#include "ui/pill/PillCapture.h"
#include "ui/pill/PillPlacement.h"
#include "ui/setup/SetupText.h"

namespace tavrin::ui::pill {
namespace {

using DS = DisplayState;
using Notice = app::TransientPillState;
using app::State;

PillViewState layoutView(DS rendered, bool hovering = false) {
  PillViewState view;
  view.renderedState = rendered;
  view.isHovering = hovering;
  return view;
}

PillInputs layoutInputs(State state) {
  PillInputs inputs;
  inputs.state = state;
  return inputs;
}

TEST(PillLayoutTest, SizesFollowTheDrawnState) {
  PillInputs recording = layoutInputs(State::recording);
  EXPECT_EQ(pillWidth(DS::idleResting), 40);
  EXPECT_EQ(pillHeight(DS::startupBlocked, recording, std::nullopt), 40);
  EXPECT_EQ(pillWidth(DS::assistantTurnAnswer), 470);
  EXPECT_EQ(pillHeight(DS::assistantTurnAnswer, recording, std::nullopt), 470);
  EXPECT_EQ(pillWidth(DS::pillError), 320);
  EXPECT_EQ(pillHeight(DS::pillError, recording, std::nullopt), 178);
  EXPECT_EQ(pillHeight(DS::pillError, recording, 203.0), 203);
  // A long error body is capped at the canvas less the container margin and scrolls.
  EXPECT_EQ(pillHeight(DS::pillError, recording, 900.0), 482);
  EXPECT_EQ(pillHeight(DS::recording, recording, std::nullopt), 56);
  recording.liveTranscriptPreview = "hello";
  EXPECT_EQ(pillHeight(DS::recording, recording, std::nullopt), 106);
  EXPECT_EQ(pillHeight(DS::transcribing, recording, std::nullopt), 106);
  EXPECT_EQ(pillHeight(DS::silenceWarning, recording, std::nullopt), 56);
  EXPECT_EQ(surfaceHeight(DS::recording, std::nullopt), 56);
  PillInputs transcribing = recording;
  transcribing.state = State::transcribing;
  EXPECT_EQ(pillHeight(DS::transcribing, transcribing, std::nullopt), 56);
  EXPECT_EQ(cornerRadius(DS::pillError), 16);
  EXPECT_EQ(cornerRadius(DS::recording), 18);
}

TEST(PillLayoutTest, SurfaceTintAndOpacity) {
  EXPECT_EQ(surfaceTint(DS::silenceWarning), SurfaceTint::warning);
  EXPECT_EQ(surfaceTint(DS::secureInputBlocked), SurfaceTint::warning);
  EXPECT_EQ(surfaceTint(DS::transcriptionError), SurfaceTint::error);
  EXPECT_EQ(surfaceTint(DS::pillError), SurfaceTint::clear);
  EXPECT_EQ(surfaceTint(DS::recording), SurfaceTint::background);
  EXPECT_EQ(surfaceOpacity(layoutView(DS::idleResting), layoutInputs(State::ready)), 0.95);
  EXPECT_EQ(surfaceOpacity(layoutView(DS::idleResting), layoutInputs(State::awaitingAccessibility)), 0.35);
  EXPECT_EQ(surfaceOpacity(layoutView(DS::recording), layoutInputs(State::awaitingMicrophone)), 0.35);
  EXPECT_EQ(surfaceOpacity(layoutView(DS::pillError), layoutInputs(State::ready)), 1);
  EXPECT_EQ(surfaceOpacity(layoutView(DS::recording), layoutInputs(State::recording)), 0.96);
}

TEST(PillLayoutTest, CalloutChoiceAndWhetherThePillHides) {
  struct Case {
    const char* name;
    PillViewState view;
    PillInputs inputs;
    CalloutCard card;
    bool pillHidden;
  };
  PillInputs durationRecording = layoutInputs(State::recording);
  durationRecording.durationWarningActive = true;
  const std::vector<Case> cases = {
      {"hovered resting", layoutView(DS::idleResting, true), layoutInputs(State::ready),
       CalloutCard::holdShortcutHint, false},
      {"hovered while awaiting", layoutView(DS::idleResting, true), layoutInputs(State::awaitingMicrophone),
       CalloutCard::none, false},
      {"duration beats silence", layoutView(DS::silenceWarning), durationRecording,
       CalloutCard::durationWarning, false},
      {"duration keeps the pill over a permission warning", layoutView(DS::permissionWarning),
       durationRecording, CalloutCard::durationWarning, false},
      {"formatting", layoutView(DS::smartFormattingDisabled), layoutInputs(State::ready),
       CalloutCard::formattingUnavailable, true},
      {"permission", layoutView(DS::permissionWarning), layoutInputs(State::ready), CalloutCard::permission,
       true},
      {"silence", layoutView(DS::silenceWarning), layoutInputs(State::recording), CalloutCard::silence,
       false},
      {"recording", layoutView(DS::recording, true), layoutInputs(State::recording), CalloutCard::none,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calloutCard(c.view, c.inputs), c.card) << c.name;
    EXPECT_EQ(isPillHidden(c.view, c.inputs), c.pillHidden) << c.name;
  }
}

TEST(PillLayoutTest, PermissionCalloutButtonsFollowTheWarning) {
  PillInputs inputs;
  inputs.transientFeedback = Notice(app::PermissionWarning::both);
  auto card = permissionCallout(inputs);
  EXPECT_EQ(card.message,
            "Tavrin needs accessibility and microphone access to capture and insert dictations.");
  ASSERT_EQ(card.primaryButtons.size(), 2u);
  EXPECT_EQ(card.primaryButtons[0].title, "Allow Microphone access");
  EXPECT_EQ(card.primaryButtons[1].title, "Check Again");
  EXPECT_EQ(card.secondaryButton, (CalloutButton{"Quit Tavrin", CalloutAction::quit}));
  inputs.transientFeedback = Notice(app::PermissionWarning::accessibility);
  card = permissionCallout(inputs);
  ASSERT_EQ(card.primaryButtons.size(), 1u);
  EXPECT_EQ(card.primaryButtons[0].action, CalloutAction::allowAccessibility);
  EXPECT_EQ(card.message, "Tavrin needs accessibility to be able to insert dictations.");
  inputs.transientFeedback = Notice(app::PermissionWarning::microphone);
  EXPECT_EQ(permissionCalloutMessage(inputs), "Tavrin needs microphone access to capture voice.");
  inputs.transientFeedback.reset();
  EXPECT_EQ(permissionCalloutMessage(inputs), "Tavrin needs access to continue.");
  EXPECT_TRUE(permissionCallout(inputs).primaryButtons.empty());
  EXPECT_EQ(formattingUnavailableCallout(inputs).secondaryButton.title, "Dismiss");
}

// The card names the session's real refusal, and says when no sound settings program opened.
TEST(PillLayoutTest, PermissionCalloutNamesTheSessionsRefusal) {
  PillInputs inputs;
  inputs.transientFeedback = Notice(app::PermissionWarning::both);
  inputs.accessibilityRefusal =
      "The X server has no XTest extension, so Tavrin cannot type the text it inserts.";
  inputs.soundSettingsMissing = true;
  EXPECT_EQ(
      permissionCalloutMessage(inputs),
      "Tavrin needs microphone access to capture voice and cannot insert dictations here. The X server has "
      "no XTest extension, so Tavrin cannot type the text it inserts. " +
          std::string(setup::kSoundSettingsMissingText));
  inputs.transientFeedback = Notice(app::PermissionWarning::accessibility);
  EXPECT_EQ(
      permissionCalloutMessage(inputs),
      "Tavrin cannot insert dictations here. The X server has no XTest extension, so Tavrin cannot type "
      "the text it inserts.");
}

// A picked own provider that is not set up says what it lacks; otherwise the local formatter.
TEST(PillLayoutTest, FormattingUnavailableCalloutNamesWhatTheProviderLacks) {
  PillInputs inputs;
  EXPECT_EQ(formattingUnavailableCallout(inputs).message,
            "Tavrin Local is not ready yet. Open settings to repair or finish setup.");
  inputs.formattingSetupGap = "Save an API key first.";
  EXPECT_EQ(
      formattingUnavailableCallout(inputs).message,
      "Your formatting provider is not set up, so dictations are not formatted. Save an API key first.");
}

TEST(PillLayoutTest, CalloutTexts) {
  PillInputs inputs = layoutInputs(State::recording);
  inputs.shortcutDisplayText = "Right Ctrl";
  EXPECT_EQ(holdShortcutHintText(inputs), "Hold Right Ctrl");
  EXPECT_EQ(silenceWarningText(inputs), std::nullopt);
  inputs.transientFeedback = Notice(Notice::SilenceWarning{"USB Mic"});
  EXPECT_EQ(silenceWarningText(inputs), "Input: USB Mic");
}

TEST(PillLayoutTest, CountdownToTheRecordingLimit) {
  const runtime::WallTime start{std::chrono::seconds(1'700'000'000)};
  PillInputs inputs = layoutInputs(State::recording);
  inputs.recordingStartedAt = start;
  struct Case {
    std::chrono::milliseconds elapsed;
    const char* text;
    bool urgent;
  };
  const std::vector<Case> cases = {
      {std::chrono::milliseconds(590'400), "00:09", true},
      {std::chrono::milliseconds(540'000), "01:00", false},
      {std::chrono::milliseconds(570'000), "00:30", true},
      {std::chrono::milliseconds(495'000), "01:45", false},
      {std::chrono::milliseconds(700'000), "00:00", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remainingRecordingTimeText(inputs, start + c.elapsed), c.text);
    EXPECT_EQ(remainingRecordingTimeIsUrgent(inputs, start + c.elapsed), c.urgent) << c.text;
  }
  inputs.recordingStartedAt.reset();
  EXPECT_FALSE(remainingRecordingTimeIsUrgent(inputs, start));
}

TEST(PillLayoutTest, TooltipAndContextMenu) {
  EXPECT_EQ(pillHelpText(layoutInputs(State::ready)), "");
  EXPECT_EQ(pillHelpText(layoutInputs(State::awaitingAccessibility)),
            "Shortcuts and text insertion need an X11 session.");
  PillInputs failed = layoutInputs(State::modelLoadFailed);
  EXPECT_EQ(pillHelpText(failed), "Speech model failed to load");
  failed.speechModelWarmupProgressText = "Model file is damaged.";
  EXPECT_EQ(pillHelpText(failed), "Model file is damaged.");

  PillInputs inputs = layoutInputs(State::ready);
  EXPECT_TRUE(pillContextMenu(DS::recording, inputs).empty());
  auto items = pillContextMenu(DS::idleResting, inputs);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "Hide this");
  EXPECT_EQ(items[2].title, "Quit Tavrin");
  inputs.lastTranscription = std::string(100, 'a');
  items = pillContextMenu(DS::idleResting, inputs);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].preview, std::string(60, 'a') + "\u2026");
  EXPECT_EQ(lastDictationPreview("one\ntwo"), "one two");
}

TEST(PillCaptureTest, RowsByModeAndPushToTalk) {
  using P = CapturePiece;
  struct Case {
    const char* name;
    DS rendered;
    bool command, ptt;
    app::RecordingStartupState startup;
    std::vector<P> pieces;
  };
  const auto inactive = app::RecordingStartupState::inactive;
  const auto arming = app::RecordingStartupState::arming;
  const std::vector<Case> cases = {
      {"command ptt", DS::recording, true, true, inactive, {P::glyph, P::spacer, P::compactBars}},
      {"command toggled", DS::recording, true, false, inactive, {P::glyphOrCancel, P::spacer, P::barsOrStop}},
      {"dictation ptt", DS::recording, false, true, inactive, {P::glyph, P::spacer, P::regularBars}},
      {"dictation toggled",
       DS::recording,
       false,
       false,
       inactive,
       {P::glyphOrCancel, P::spacer, P::regularBars, P::spacer, P::lockOrStop}},
      {"arming toggled",
       DS::recording,
       false,
       false,
       arming,
       {P::glyph, P::spacer, P::spinner, P::spacer, P::lockWhenSet}},
      {"arming command toggled",
       DS::recording,
       true,
       false,
       arming,
       {P::glyphOrCancel, P::spacer, P::spinnerOrStop}},
      {"transcribing dictation",
       DS::transcribing,
       false,
       false,
       inactive,
       {P::glyph, P::spacer, P::spinner, P::spacer, P::lock}},
      {"transcribing command",
       DS::transcribing,
       true,
       false,
       inactive,
       {P::glyph, P::spacer, P::spinnerTrailing}},
      {"silence toggled",
       DS::silenceWarning,
       false,
       false,
       inactive,
       {P::glyphOrCancel, P::spacer, P::mutedMic, P::spacer, P::lockOrStop}},
      {"silence command ptt",
       DS::silenceWarning,
       true,
       true,
       inactive,
       {P::glyph, P::spacer, P::mutedMicTrailing}},
  };
  for (const auto& c : cases) {
    PillViewState view = layoutView(c.rendered);
    view.capturePresentationIsCommandMode = c.command;
    view.recordingIsPTT = c.ptt;
    view.pttTranscribing = c.ptt;
    PillInputs inputs = layoutInputs(c.rendered == DS::transcribing ? State::transcribing : State::recording);
    inputs.recordingStartupState = c.startup;
    const auto row = captureRow(view, inputs);
    EXPECT_EQ(row.pieces, c.pieces) << c.name;
    EXPECT_EQ(row.askBadge, c.command) << c.name;
  }
}

TEST(PillCaptureTest, TranscribingMessageReplacesTheRowAndGlyphFollowsTheIcon) {
  PillViewState view = layoutView(DS::transcribing);
  view.capturePresentationIsCommandMode = true;
  PillInputs inputs = layoutInputs(State::transcribing);
  inputs.transcribingStatusMessage = "Polishing";
  const auto row = captureRow(view, inputs);
  EXPECT_EQ(row.statusMessage, "Polishing");
  EXPECT_FALSE(row.askBadge);
  EXPECT_TRUE(row.pieces.empty());

  EXPECT_EQ(destinationGlyph(view, inputs), DestinationGlyph::microphone);
  view.capturePresentationAppIcon = std::make_shared<PillAppIcon>(PillAppIcon{1, 1, {0xff000000}});
  EXPECT_EQ(destinationGlyph(view, inputs), DestinationGlyph::appIcon);
  EXPECT_EQ(destinationGlyph(layoutView(DS::idleResting), layoutInputs(State::ready)),
            DestinationGlyph::pillIcon);
  EXPECT_EQ(destinationGlyph(layoutView(DS::idleResting), layoutInputs(State::recording)),
            DestinationGlyph::microphone);
}

TEST(PillCaptureTest, LevelBarsMatchTheWorkedValues) {
  auto regular = levelBars(LevelBarsStyle::regular, 0, 12.3);
  auto compact = levelBars(LevelBarsStyle::compact, 0, 12.3);
  ASSERT_EQ(regular.count, 7u);
  ASSERT_EQ(compact.count, 5u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(regular.heights[i], 3);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(compact.heights[i], 4.83);
  EXPECT_DOUBLE_EQ(regular.opacities[3], 1.0);
  EXPECT_DOUBLE_EQ(compact.opacities[0], 0.4);

  // At a time where every sine is zero for bar 0, only the base height is left.
  regular = levelBars(LevelBarsStyle::regular, 1, 0);
  EXPECT_NEAR(regular.heights[0], 5.88, 1e-9);
  compact = levelBars(LevelBarsStyle::compact, 1, 0);
  EXPECT_NEAR(compact.heights[0], 6.3075, 1e-9);

  // Below 0.05 nothing wobbles; from 0.05 the time moves the bars.
  EXPECT_EQ(levelBars(LevelBarsStyle::regular, 0.049, 1).heights,
            levelBars(LevelBarsStyle::regular, 0.049, 2).heights);
  EXPECT_NE(levelBars(LevelBarsStyle::regular, 0.05, 1).heights,
            levelBars(LevelBarsStyle::regular, 0.05, 2).heights);

  for (double t = 0; t < 3; t += 0.01) {
    for (double level : {0.05, 0.4, 1.0}) {
      const auto r = levelBars(LevelBarsStyle::regular, level, t);
      const auto c = levelBars(LevelBarsStyle::compact, level, t);
      for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_GE(r.heights[i], 3);
        EXPECT_LE(r.heights[i], 17.4);
      }
      for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_GE(c.heights[i], 4.83);
        EXPECT_LE(c.heights[i], 6.8);
      }
    }
  }
  EXPECT_NEAR(levelBars(LevelBarsStyle::regular, 1, 0).heights[3], 17.4, 1e-9);
}

TEST(PillPlacementTest, BottomCentreAndClamp) {
  const PillScreen screen{{0, 0, 1440, 900}, {0, 70, 1440, 805}};
  EXPECT_EQ(panelOrigin(screen), (PillPoint{473, 74}));
  // The same origin in top-left coordinates.
  EXPECT_EQ(flipped(PillRect{473, 74, 494, 494}, 900), (PillRect{473, 332, 494, 494}));

  struct Case {
    PillPoint proposed;
    PillRect visible;
    PillPoint expected;
  };
  const std::vector<Case> cases = {
      {{-100, -100}, {0, 0, 1440, 900}, {4, 4}},
      {{2000, 2000}, {0, 0, 1440, 900}, {1440 - 498, 900 - 498}},
      {{300, 300}, {10, 20, 400, 300}, {14, 24}},  // narrower and lower than 502: the minimum plus 4
  };
  for (const auto& c : cases) EXPECT_EQ(clampedOrigin(c.proposed, c.visible), c.expected);
}

TEST(PillPlacementTest, ScreenUnderTheMouse) {
  const std::vector<PillScreen> screens = {{{0, 0, 1440, 900}, {0, 0, 1440, 900}},
                                           {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}};
  EXPECT_EQ(screenUnderMouse(screens, {2000, 500}, 0), 1u);
  EXPECT_EQ(screenUnderMouse(screens, {10, 10}, 1), 0u);
  EXPECT_EQ(screenUnderMouse(screens, {-50, 10}, 1), 1u);
  EXPECT_EQ(screenUnderMouse(screens, {-50, 10}, std::nullopt), 0u);
  EXPECT_EQ(screenUnderMouse({}, {0, 0}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tavrin::ui::pill
