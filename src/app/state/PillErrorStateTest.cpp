#include "app/state/PillErrorState.h"

#include <gtest/gtest.h>

#include "formatting/TextNormalizer.h"

namespace tavrin::app {
namespace {

using Kind = PillErrorState::Kind;
using Action = PillErrorAction;

struct CardCase {
  const char* name;
  PillErrorState card;
  Kind kind;
  std::string_view title;
  std::string_view body;
  std::optional<Action> action;
};

void expectCard(const CardCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(c.card.kind, c.kind);
  EXPECT_EQ(c.card.title, c.title);
  EXPECT_EQ(c.card.body, c.body);
  EXPECT_EQ(c.card.primaryAction, c.action);
  EXPECT_EQ(c.card.dismissTitle, "Dismiss");
}

TEST(PillErrorStateTest, CommandFailureClassificationReadsStatusBeforeFallbackReason) {
  struct Case {
    std::optional<int> status;
    std::optional<std::string> reason;
    CommandFailureReason expected;
  };
  const Case cases[] = {
      {403, "timeout", CommandFailureReason::authFailed},
      {401, std::nullopt, CommandFailureReason::authFailed},
      {429, "output_too_long", CommandFailureReason::rateLimited},
      {404, "timeout", CommandFailureReason::timedOut},
      {500, std::nullopt, CommandFailureReason::serverError},
      {599, std::nullopt, CommandFailureReason::serverError},
      {600, "output_too_long", CommandFailureReason::outputTooLong},
      {std::nullopt, std::nullopt, CommandFailureReason::providerError},
      {std::nullopt, "error", CommandFailureReason::providerError},
  };
  for (const auto& c : cases) {
    formatting::TextNormalizer::Result result;
    result.httpStatusCode = c.status;
    result.fallbackReason = c.reason;
    EXPECT_EQ(classifyCommandFailure(result), c.expected)
        << c.status.value_or(-1) << " " << c.reason.value_or("-");
  }
}

TEST(PillErrorStateTest, CatalogueCardsAreWordedExactly) {
  const auto unavailable = "Tavrin couldn\u2019t reach the AI service. Wait a moment and try again.";
  const CardCase cases[] = {
      {"authFailed", pillErrorForCommandFailure(CommandFailureReason::authFailed),
       Kind::aiProviderNeedsAttention, "Check Tavrin Cloud",
       "Tavrin couldn\u2019t use Tavrin Cloud for that request. Check your account and try again.",
       Action::openAccountSettings},
      {"rateLimited",
       pillErrorForCommandFailure(CommandFailureReason::rateLimited),
       Kind::aiProviderTemporaryFailure,
       "Tavrin Cloud is busy",
       "Too many requests are running right now. Wait a moment and try again.",
       {}},
      {"serverError",
       pillErrorForCommandFailure(CommandFailureReason::serverError),
       Kind::aiProviderTemporaryFailure,
       "Tavrin Cloud is unavailable",
       unavailable,
       {}},
      {"timedOut",
       pillErrorForCommandFailure(CommandFailureReason::timedOut),
       Kind::aiProviderTemporaryFailure,
       "Tavrin Cloud is unavailable",
       unavailable,
       {}},
      {"outputTooLong",
       pillErrorForCommandFailure(CommandFailureReason::outputTooLong),
       Kind::aiProviderTemporaryFailure,
       "Couldn\u2019t run that request",
       "Try a shorter or simpler request.",
       {}},
      {"providerError",
       pillErrorForCommandFailure(CommandFailureReason::providerError),
       Kind::aiProviderRequestFailed,
       "Something went wrong",
       "Tavrin couldn\u2019t complete that request. Try again; if it keeps happening, send the logs.",
       {}},
      {"signInRequired", pillErrorForRecordingGateFailure(RecordingGateFailure::signInRequired),
       Kind::tavrinAccountRequired, "Sign in to Tavrin",
       "This feature now requires a signed-in Tavrin account.", Action::openAccountSettings},
      {"offline", pillErrorForRecordingGateFailure(RecordingGateFailure::offline),
       Kind::tavrinCloudUnavailable, "Tavrin Cloud needs a connection",
       "Reconnect to continue using this feature. Only local dictation can use offline grace.",
       Action::openAccountSettings},
      {"sessionExpired", pillErrorForRecordingGateFailure(RecordingGateFailure::sessionExpired),
       Kind::tavrinSessionExpired, "Reconnect your account",
       "Tavrin needs a fresh account session before this feature can run.", Action::openAccountSettings},
      {"cloudFormattingUnavailable",
       pillErrorForRecordingGateFailure(RecordingGateFailure::cloudFormattingUnavailable),
       Kind::tavrinCloudUnavailable, "Tavrin Cloud formatting is unavailable",
       "Cloud formatting is selected, but your account cannot use it right now. Switch back to Local or "
       "refresh "
       "your account.",
       Action::openAccountSettings},
      {"transcriptionFailed", pill_errors::transcriptionFailed(), Kind::transcriptionFailed,
       "Couldn\u2019t transcribe that recording", "Retry the recording, or start another one.",
       Action::retryTranscription},
      {"askScreenContext", pill_errors::askScreenContextUnavailable(), Kind::askScreenContextUnavailable,
       "Select text or enable screen access",
       "Tavrin heard your request, but it needs the message or page you mean. Select the text and try again, "
       "or "
       "enable screen access so Tavrin can see the current app.",
       Action::setUpScreenContext},
      {"hotkeysPaused", pill_errors::hotkeysNeedRestart(), Kind::hotkeysPaused, "Tavrin needs a restart",
       "Tavrin couldn't restore its keyboard shortcut. Restart Tavrin to fix this.", Action::restartTavrin},
      {"settingsKeptForAGoneFolder",
       pill_errors::historyUnreadable(
           "1 setting change Tavrin kept when it last quit could not be taken back",
           pill_errors::HistoryUnreadableFile::goneFolder, UnwritableFolder::settings),
       Kind::historyUnreadable, "1 setting change Tavrin kept when it last quit could not be taken back",
       "The settings folder no longer exists. History says where the file is.", Action::openHistory},
      {"historyKeptForAnotherFolder",
       pill_errors::historyUnreadable(
           "2 history changes Tavrin kept when it last quit could not be taken back",
           pill_errors::HistoryUnreadableFile::anotherFolder),
       Kind::historyUnreadable, "2 history changes Tavrin kept when it last quit could not be taken back",
       "That file belongs to another data folder. History says which, and where the file is.",
       Action::openHistory},
  };
  for (const auto& c : cases) expectCard(c);
}

TEST(PillErrorStateTest, CaptureStartFailuresNameTheirCardAndTheRouteSwitchBodyAlwaysSaysAirPods) {
  using R = audio::AudioFailureReason;
  const auto switching = "AirPods are still changing audio routes. Wait a moment, then try recording again.";
  const CardCase cases[] = {
      {"deviceUnavailable",
       pillErrorForCaptureStartFailure(R::intendedDeviceUnavailable("USB Mic")),
       Kind::audioDeviceUnavailable,
       "Microphone unavailable",
       "That microphone is no longer available. Choose another input or use Automatic.",
       {}},
      {"deviceUnavailableUnnamed",
       pillErrorForCaptureStartFailure(R::intendedDeviceUnavailable(std::nullopt)),
       Kind::audioDeviceUnavailable,
       "Microphone unavailable",
       "That microphone is no longer available. Choose another input or use Automatic.",
       {}},
      {"preflightInterrupted",
       pillErrorForCaptureStartFailure({R::Kind::preflightInterruptedByTopology, {}}),
       Kind::audioInputSwitching,
       "Microphone is still switching",
       switching,
       {}},
      {"unstableRoute",
       pillErrorForCaptureStartFailure({R::Kind::engineStartFailedUnstableRoute, {}}),
       Kind::audioInputSwitching,
       "Microphone is still switching",
       switching,
       {}},
      {"noBuffers",
       pillErrorForCaptureStartFailure({R::Kind::engineStartedNoBuffers, {}}),
       Kind::audioNoSamples,
       "Microphone didn\u2019t send audio",
       "Tavrin started the microphone, but no audio arrived. Try recording again.",
       {}},
      {"routeChange",
       pillErrorForCaptureStartFailure({R::Kind::captureCancelledByRouteChange, {}}),
       Kind::audioRouteChanged,
       "Audio input changed",
       "The microphone changed before recording was ready. Try again once it settles.",
       {}},
      {"noInputDevice",
       pillErrorForCaptureStartFailure({R::Kind::noInputDevice, {}}),
       Kind::audioNoInputDevice,
       "No microphone found",
       "Connect a microphone or check the sound settings.",
       {}},
  };
  for (const auto& c : cases) expectCard(c);
}

TEST(PillErrorStateTest, DiagnosticCodesAndButtonLabels) {
  EXPECT_EQ(diagnosticCode(Kind::askScreenContextUnavailable), "compose_screen_context_unavailable");
  EXPECT_EQ(diagnosticCode(Kind::tavrinCloudFallbackInserted), "tavrin_cloud_fallback_inserted");
  EXPECT_EQ(diagnosticCode(Kind::audioNoInputDevice), "audio_no_input_device");
  EXPECT_EQ(diagnosticCode(Kind::hotkeysPaused), "hotkeys_paused");
  EXPECT_EQ(buttonLabel(Action::openAccountSettings), "Open account");
  EXPECT_EQ(buttonLabel(Action::setUpScreenContext), "Allow access");
  EXPECT_EQ(buttonLabel(Action::restartTavrin), "Restart Tavrin");
}

TEST(PillErrorStateTest, CardsCompareFieldByField) {
  const auto a = makePillError(Kind::assistantNeedsInput, "Select text first", "one");
  EXPECT_EQ(a, makePillError(Kind::assistantNeedsInput, "Select text first", "one"));
  EXPECT_NE(a, makePillError(Kind::assistantNeedsInput, "Select text first", "two"));
  EXPECT_NE(pill_errors::selectionRequired(), pill_errors::selectionUnavailable());
}

}  // namespace
}  // namespace tavrin::app
