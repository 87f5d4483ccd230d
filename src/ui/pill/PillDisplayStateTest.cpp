#include "ui/pill/PillDisplayState.h"

#include <gtest/gtest.h>

#include <set>

#include "ui/pill/PillContent.h"

namespace tavrin::ui::pill {
namespace {

using DS = DisplayState;
using Notice = app::TransientPillState;
using Simple = Notice::Simple;
using app::State;

PillInputs pillDerivationInputs(State state, std::optional<Notice> notice = std::nullopt, bool answer = false,
                                bool error = false) {
  PillInputs inputs;
  inputs.state = state;
  inputs.transientFeedback = std::move(notice);
  inputs.hasAssistantAnswer = answer;
  if (error) inputs.pillErrorState = app::makePillError(app::PillErrorState::Kind::insertionFailed, "t", "b");
  return inputs;
}

TEST(PillDisplayStateTest, DerivationFollowsTheFirstMatchingRule) {
  struct Case {
    const char* name;
    PillInputs inputs;
    DS expected;
  };
  const std::vector<Case> cases = {
      {"answer beats error", pillDerivationInputs(State::recording, std::nullopt, true, true),
       DS::assistantTurnAnswer},
      {"error beats notice and recording",
       pillDerivationInputs(State::recording, Notice(Simple::copiedToClipboard), false, true), DS::pillError},
      {"silence while transcribing",
       pillDerivationInputs(State::transcribing, Notice(Notice::SilenceWarning{"Mic"})), DS::transcribing},
      {"silence while recording",
       pillDerivationInputs(State::recording, Notice(Notice::SilenceWarning{"Mic"})), DS::silenceWarning},
      {"duration while recording", pillDerivationInputs(State::recording, Notice(Simple::durationWarning)),
       DS::recording},
      {"duration while ready", pillDerivationInputs(State::ready, Notice(Simple::durationWarning)),
       DS::durationWarning},
      {"context detected while loading",
       pillDerivationInputs(State::loading, Notice(Notice::ContextDetected{"x"})), DS::startupLoading},
      {"command detected while loading",
       pillDerivationInputs(State::loading, Notice(Notice::CommandDetected{"x"})), DS::startupLoading},
      {"permission over awaiting",
       pillDerivationInputs(State::awaitingAccessibility, Notice(app::PermissionWarning::both)),
       DS::permissionWarning},
      {"awaiting microphone", pillDerivationInputs(State::awaitingMicrophone), DS::idleResting},
      {"awaiting accessibility", pillDerivationInputs(State::awaitingAccessibility), DS::idleResting},
      {"ready", pillDerivationInputs(State::ready), DS::idleResting},
      {"loading", pillDerivationInputs(State::loading), DS::startupLoading},
      {"model failed", pillDerivationInputs(State::modelLoadFailed), DS::modelFailed},
      {"transcription failed notice", pillDerivationInputs(State::ready, Notice(Simple::transcriptionFailed)),
       DS::transcriptionError},
      {"assistant working", pillDerivationInputs(State::ready, Notice(Notice::AssistantWorking{"Thinking"})),
       DS::assistantWorking},
      {"command failed", pillDerivationInputs(State::ready, Notice(app::CommandFailureReason::timedOut)),
       DS::commandFailed},
      {"startup blocked",
       pillDerivationInputs(State::loading, Notice(app::StartupBlockReason::speechModelWarmup)),
       DS::startupBlocked},
      {"notice over transcribing", pillDerivationInputs(State::transcribing, Notice(Simple::noSpeech)),
       DS::noSpeech},
  };
  for (const auto& c : cases) EXPECT_EQ(displayState(c.inputs), c.expected) << c.name;
}

TEST(PillDisplayStateTest, EverySimpleNoticeOutsideARecordingHasTheStateOfItsName) {
  for (int i = 0; i <= static_cast<int>(Simple::hotkeysRestored); ++i) {
    const auto notice = static_cast<Simple>(i);
    const DS state = displayState(pillDerivationInputs(State::ready, Notice(notice)));
    if (notice == Simple::transcriptionFailed) {
      EXPECT_EQ(state, DS::transcriptionError);
      continue;
    }
    EXPECT_NE(state, DS::idleResting) << i;
    EXPECT_TRUE(isFortyPointState(state) == (notice == Simple::audioRecovering)) << displayStateName(state);
  }
}

TEST(PillDisplayStateTest, NamesAndClassesCoverEveryState) {
  std::set<std::string_view> names;
  int expanded = 0, forty = 0, sharing = 0;
  for (DS state : allDisplayStates()) {
    names.insert(displayStateName(state));
    expanded += isExpandedState(state);
    forty += isFortyPointState(state);
    sharing += isIconSharingState(state);
  }
  EXPECT_EQ(names.size(), kDisplayStateCount);
  EXPECT_EQ(displayStateName(DS::tavrinConnecting), "tavrinConnecting");
  EXPECT_EQ(displayStateName(DS::hotkeysRestored), "hotkeysRestored");
  EXPECT_EQ(expanded, 2);
  EXPECT_EQ(forty, 4);
  EXPECT_EQ(sharing, 3);
}

TEST(PillStateContentTest, RowsCarryTheirIconTextAndTap) {
  struct Case {
    DS state;
    std::string icon;
    PillColor color;
    std::string text;
    std::optional<std::string> trailing;
    RowTap tap;
  };
  const std::vector<Case> cases = {
      {DS::modelFailed, "exclamationmark.triangle.fill", PillColor::red, "Speech model failed", "Retry",
       RowTap::retryModelWarmup},
      {DS::transcriptionError, "exclamationmark.triangle.fill", PillColor::red, "Failed", "Retry",
       RowTap::retryFailedTranscription},
      {DS::audioFailed, "mic.badge.xmark", PillColor::orange, "Tap to retry", std::nullopt,
       RowTap::retryAudio},
      {DS::audioRouteChanged, "waveform.and.mic", PillColor::orange, "Input changed", std::nullopt,
       RowTap::none},
      {DS::copiedToClipboard, "doc.on.clipboard", PillColor::white, "Copied to clipboard", std::nullopt,
       RowTap::none},
      {DS::commandUnavailableCommandSpecific, "exclamationmark.triangle.fill", PillColor::orange,
       "Ask unavailable", std::nullopt, RowTap::none},
      {DS::selectionTooLarge, "text.redaction", PillColor::orange, "Selection too long", std::nullopt,
       RowTap::none},
      {DS::selectionRequired, "text.cursor", PillColor::orange, "Selection required", std::nullopt,
       RowTap::none},
      {DS::selectionUnavailable, "text.magnifyingglass", PillColor::orange, "Selection unavailable",
       std::nullopt, RowTap::none},
      {DS::secureInputBlocked, "lock.fill", PillColor::orange, "Secure field", std::nullopt, RowTap::none},
      {DS::hotkeysRecovering, "pause.circle.fill", PillColor::orange, "Shortcuts paused, recovering",
       std::nullopt, RowTap::none},
      {DS::hotkeysRestored, "checkmark.circle.fill", PillColor::green, "Shortcuts are back", std::nullopt,
       RowTap::none},
  };
  for (const auto& c : cases) {
    const auto content = stateContent(c.state, PillInputs{});
    ASSERT_EQ(content.kind, StateContent::Kind::statusRow) << displayStateName(c.state);
    EXPECT_EQ(content.row.icon, c.icon);
    EXPECT_EQ(content.row.iconColor, c.color);
    EXPECT_EQ(content.row.text, c.text);
    EXPECT_EQ(content.row.trailingText, c.trailing);
    EXPECT_EQ(content.row.tap, c.tap);
  }
  EXPECT_EQ(stateContent(DS::transcriptionError, {}).row.iconPointSize, 11);
  EXPECT_EQ(stateContent(DS::transcriptionError, {}).row.trailingColor, PillColor::systemBlue);
  EXPECT_EQ(stateContent(DS::modelFailed, {}).row.trailingColor, PillColor::accent);
}

TEST(PillStateContentTest, AudioRowsNameTheLastFailure) {
  using K = audio::AudioFailureReason::Kind;
  struct Case {
    std::optional<audio::AudioFailureReason> reason;
    std::string routeText, failedText;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Input changed", "Tap to retry"},
      {audio::AudioFailureReason::intendedDeviceUnavailable("USB Mic"), "Mic unavailable", "Mic unavailable"},
      {audio::AudioFailureReason{K::preflightInterruptedByTopology, {}}, "Mic changed", "Mic changed"},
      {audio::AudioFailureReason{K::engineStartFailedUnstableRoute, {}}, "Mic settling", "Mic settling"},
      {audio::AudioFailureReason{K::engineStartedNoBuffers, {}}, "No audio", "No audio"},
      {audio::AudioFailureReason{K::captureCancelledByRouteChange, {}}, "Input changed", "Input changed"},
      {audio::AudioFailureReason{K::noInputDevice, {}}, "No microphone", "No microphone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audioRouteChangedText(c.reason), c.routeText);
    EXPECT_EQ(audioFailedText(c.reason), c.failedText);
  }
}

TEST(PillStateContentTest, SpinnersAndNoticesSayTheirTexts) {
  PillInputs inputs;
  inputs.speechModelPreparingStatusText = "Getting ready...";
  inputs.speechModelWarmupStatusText = "Downloading speech model (40%)";
  inputs.transientFeedback = Notice(app::StartupBlockReason::speechModelWarmup);
  EXPECT_EQ(stateContent(DS::startupBlocked, inputs).text, "Downloading speech model (40%)");
  inputs.transientFeedback = Notice(Simple::copiedToClipboard);
  EXPECT_EQ(stateContent(DS::startupBlocked, inputs).text, "Getting ready...");
  EXPECT_EQ(stateContent(DS::audioRecovering, inputs).text, "Getting ready");
  EXPECT_EQ(stateContent(DS::assistantWorking, inputs).row.text, "Processing...");
  inputs.transientFeedback = Notice(Notice::AssistantWorking{"Reading the page"});
  EXPECT_EQ(stateContent(DS::assistantWorking, inputs).row.text, "Reading the page");
  EXPECT_TRUE(stateContent(DS::assistantWorking, inputs).row.leadingSpinner);
  EXPECT_EQ(stateContent(DS::durationWarning, inputs).text, "Still recording\u2026");
  EXPECT_EQ(stateContent(DS::noSpeech, inputs).text, "No speech detected");
  EXPECT_EQ(stateContent(DS::tooShort, inputs).text, "Too short");
  for (DS lone : {DS::permissionWarning, DS::smartFormattingDisabled, DS::commandFailed})
    EXPECT_EQ(stateContent(lone, inputs).kind, StateContent::Kind::loneWarning);
}

}  // namespace
}  // namespace tavrin::ui::pill
