#include "app/state/PillErrorState.h"

#include "formatting/TextNormalizer.h"

namespace tavrin::app {

using Kind = PillErrorState::Kind;

std::string_view buttonLabel(PillErrorAction action) {
  switch (action) {
    case PillErrorAction::retryTranscription:
      return "Retry";
    case PillErrorAction::openAccountSettings:
      return "Open account";
    case PillErrorAction::openAISettings:
      return "Open AI settings";
    case PillErrorAction::openCommandSettings:
      return "Open command settings";
    case PillErrorAction::restartTavrin:
      return "Restart Tavrin";
    case PillErrorAction::setUpScreenContext:
      return "Allow access";
    case PillErrorAction::openHistory:
      return "Open History";
  }
  return {};
}

std::string_view diagnosticCode(Kind kind) {
  switch (kind) {
    case Kind::transcriptionFailed:
      return "transcription_failed";
    case Kind::insertionFailed:
      return "insertion_failed";
    case Kind::aiProviderNeedsAttention:
      return "ai_provider_needs_attention";
    case Kind::aiProviderTemporaryFailure:
      return "ai_provider_temporary_failure";
    case Kind::aiProviderRequestFailed:
      return "ai_provider_request_failed";
    case Kind::assistantNeedsInput:
      return "assistant_needs_input";
    case Kind::askScreenContextUnavailable:
      return "compose_screen_context_unavailable";
    case Kind::tavrinAccountRequired:
      return "tavrin_account_required";
    case Kind::tavrinCloudUnavailable:
      return "tavrin_cloud_unavailable";
    case Kind::tavrinSessionExpired:
      return "tavrin_session_expired";
    case Kind::tavrinCloudFallbackInserted:
      return "tavrin_cloud_fallback_inserted";
    case Kind::audioInputSwitching:
      return "audio_input_switching";
    case Kind::audioNoSamples:
      return "audio_no_samples";
    case Kind::audioRouteChanged:
      return "audio_route_changed";
    case Kind::audioDeviceUnavailable:
      return "audio_device_unavailable";
    case Kind::audioNoInputDevice:
      return "audio_no_input_device";
    case Kind::hotkeysPaused:
      return "hotkeys_paused";
    case Kind::diskWriteFailed:
      return "disk_write_failed";
    case Kind::historyUnreadable:
      return "history_unreadable";
  }
  return {};
}

PillErrorState makePillError(Kind kind, std::string_view title, std::string_view body,
                             std::optional<PillErrorAction> action) {
  return PillErrorState{kind, std::string(title), std::string(body), action};
}

CommandFailureReason classifyCommandFailure(std::optional<int> httpStatusCode,
                                            const std::optional<std::string>& fallbackReason) {
  if (httpStatusCode) {
    const int status = *httpStatusCode;
    if (status == 401 || status == 403) return CommandFailureReason::authFailed;
    if (status == 429) return CommandFailureReason::rateLimited;
    if (status >= 500 && status <= 599) return CommandFailureReason::serverError;
  }
  if (fallbackReason == "timeout") return CommandFailureReason::timedOut;
  if (fallbackReason == "output_too_long") return CommandFailureReason::outputTooLong;
  return CommandFailureReason::providerError;
}

CommandFailureReason classifyCommandFailure(const formatting::TextNormalizer::Result& result) {
  return classifyCommandFailure(result.httpStatusCode, result.fallbackReason);
}

namespace {

constexpr std::string_view kCloudBusyTitle = "Tavrin Cloud is busy";
constexpr std::string_view kCloudBusyBody =
    "Too many requests are running right now. Wait a moment and try again.";
constexpr std::string_view kCloudUnavailableTitle = "Tavrin Cloud is unavailable";
constexpr std::string_view kCloudUnavailableBody =
    "Tavrin couldn\u2019t reach the AI service. Wait a moment and try again.";
constexpr std::string_view kSomethingWrongTitle = "Something went wrong";
constexpr std::string_view kSomethingWrongBody =
    "Tavrin couldn\u2019t complete that request. Try again; if it keeps happening, send the logs.";
constexpr std::string_view kSwitchingTitle = "Microphone is still switching";
// Names AirPods whatever the device is: route switching is what headsets do.
constexpr std::string_view kSwitchingBody =
    "AirPods are still changing audio routes. Wait a moment, then try recording again.";

}  // namespace

PillErrorState pillErrorForCommandFailure(CommandFailureReason reason) {
  switch (reason) {
    case CommandFailureReason::authFailed:
      return makePillError(
          Kind::aiProviderNeedsAttention, "Check Tavrin Cloud",
          "Tavrin couldn\u2019t use Tavrin Cloud for that request. Check your account and try again.",
          PillErrorAction::openAccountSettings);
    case CommandFailureReason::rateLimited:
      return makePillError(Kind::aiProviderTemporaryFailure, kCloudBusyTitle, kCloudBusyBody);
    case CommandFailureReason::serverError:
    case CommandFailureReason::timedOut:
      return makePillError(Kind::aiProviderTemporaryFailure, kCloudUnavailableTitle, kCloudUnavailableBody);
    case CommandFailureReason::outputTooLong:
      return makePillError(Kind::aiProviderTemporaryFailure, "Couldn\u2019t run that request",
                           "Try a shorter or simpler request.");
    case CommandFailureReason::providerError:
      break;
  }
  return makePillError(Kind::aiProviderRequestFailed, kSomethingWrongTitle, kSomethingWrongBody);
}

PillErrorState pillErrorForRecordingGateFailure(RecordingGateFailure failure) {
  constexpr auto account = PillErrorAction::openAccountSettings;
  switch (failure) {
    case RecordingGateFailure::signInRequired:
      return makePillError(Kind::tavrinAccountRequired, "Sign in to Tavrin",
                           "This feature now requires a signed-in Tavrin account.", account);
    case RecordingGateFailure::offline:
      return makePillError(
          Kind::tavrinCloudUnavailable, "Tavrin Cloud needs a connection",
          "Reconnect to continue using this feature. Only local dictation can use offline grace.", account);
    case RecordingGateFailure::sessionExpired:
      return makePillError(Kind::tavrinSessionExpired, "Reconnect your account",
                           "Tavrin needs a fresh account session before this feature can run.", account);
    case RecordingGateFailure::cloudFormattingUnavailable:
      break;
  }
  return makePillError(
      Kind::tavrinCloudUnavailable, "Tavrin Cloud formatting is unavailable",
      "Cloud formatting is selected, but your account cannot use it right now. Switch back to "
      "Local or refresh your account.",
      account);
}

PillErrorState pillErrorForMissingAccountService() {
  auto card =
      makePillError(Kind::tavrinAccountRequired, "Ask needs an account service",
                    "Name one in the application configuration file (TAVRIN_APP_CONFIG, else the installed "
                    "app-config.json). Dictation works without it; the Ask shortcut stays off until then.");
  // Nothing on it needs a key, and the user may be typing on.
  card.holdsKeyboard = false;
  return card;
}

PillErrorState pillErrorForCaptureStartFailure(const audio::AudioFailureReason& reason) {
  using R = audio::AudioFailureReason::Kind;
  switch (reason.kind) {
    case R::intendedDeviceUnavailable:
      return makePillError(Kind::audioDeviceUnavailable, "Microphone unavailable",
                           "That microphone is no longer available. Choose another input or use Automatic.");
    case R::preflightInterruptedByTopology:
    case R::engineStartFailedUnstableRoute:
      return makePillError(Kind::audioInputSwitching, kSwitchingTitle, kSwitchingBody);
    case R::engineStartedNoBuffers:
      return pill_errors::stalledCaptureGaveUp(false);
    case R::captureCancelledByRouteChange:
      return pill_errors::stalledCaptureGaveUp(true);
    case R::noInputDevice:
      break;
  }
  // Points at the desktop's sound settings: there is no input permission to check here.
  return makePillError(Kind::audioNoInputDevice, "No microphone found",
                       "Connect a microphone or check the sound settings.");
}

namespace pill_errors {

PillErrorState transcriptionFailed() {
  return makePillError(Kind::transcriptionFailed, "Couldn\u2019t transcribe that recording",
                       "Retry the recording, or start another one.", PillErrorAction::retryTranscription);
}

PillErrorState speechModelNotReady(std::string_view body) {
  return makePillError(Kind::transcriptionFailed, "The speech model isn\u2019t here yet", body,
                       PillErrorAction::retryTranscription);
}

PillErrorState insertionFailed() {
  return makePillError(Kind::insertionFailed, "Couldn\u2019t insert the text",
                       "The transcript is ready, but Tavrin couldn\u2019t place it at the cursor.");
}

PillErrorState dictatedWindowGone() {
  return makePillError(Kind::insertionFailed, "Couldn\u2019t insert the text",
                       "The window you dictated into is gone or has changed. The text is saved in History.");
}

PillErrorState selectionRequired() {
  return makePillError(Kind::assistantNeedsInput, "Select text first",
                       "Ask can rewrite text only after Tavrin confirms a selection.");
}

PillErrorState selectionUnavailable() {
  return makePillError(
      Kind::assistantNeedsInput, "Couldn\u2019t read the selection",
      "The front app didn\u2019t expose the selected text. Select the text again, then retry.");
}

PillErrorState selectionTooLarge() {
  return makePillError(Kind::assistantNeedsInput, "Selection is too long",
                       "Ask needs a smaller selection before it can safely rewrite this text.");
}

PillErrorState askUnsupported() {
  return makePillError(Kind::assistantNeedsInput, "Tavrin can\u2019t do that yet",
                       "Ask a question, or ask for a draft, reply, edit, or rewrite.");
}

PillErrorState askScreenContextUnavailable() {
  return makePillError(
      Kind::askScreenContextUnavailable, "Select text or enable screen access",
      "Tavrin heard your request, but it needs the message or page you mean. Select the text and "
      "try again, or enable screen access so Tavrin can see the current app.",
      PillErrorAction::setUpScreenContext);
}

PillErrorState askDraftUnavailable() {
  return makePillError(Kind::aiProviderTemporaryFailure, kCloudUnavailableTitle, kCloudUnavailableBody);
}

PillErrorState askAnswerTimedOut() {
  return makePillError(Kind::aiProviderTemporaryFailure, "The answer took too long",
                       "Tavrin stopped waiting for the answer. Try asking again.");
}

PillErrorState askAnswerTooLong() {
  return makePillError(Kind::aiProviderRequestFailed, "The answer was too long",
                       "Tavrin stopped the answer because it grew too long. Ask for something shorter.");
}

PillErrorState cloudSessionExpired() {
  return makePillError(Kind::tavrinSessionExpired, "Reconnect your account",
                       "Tavrin needs a fresh account session before it can use Tavrin Cloud.",
                       PillErrorAction::openAccountSettings);
}

PillErrorState hotkeysNeedRestart() {
  return makePillError(Kind::hotkeysPaused, "Tavrin needs a restart",
                       "Tavrin couldn't restore its keyboard shortcut. Restart Tavrin to fix this.",
                       PillErrorAction::restartTavrin);
}

PillErrorState stalledCaptureGaveUp(bool mentionsRouteChange) {
  if (mentionsRouteChange)
    return makePillError(Kind::audioRouteChanged, "Audio input changed",
                         "The microphone changed before recording was ready. Try again once it settles.");
  return makePillError(Kind::audioNoSamples, "Microphone didn\u2019t send audio",
                       "Tavrin started the microphone, but no audio arrived. Try recording again.");
}

PillErrorState diskWriteFailed(foundation::WriteFailureCause cause, std::string_view body,
                               UnwritableFolder folder) {
  const std::string_view title = cause != foundation::WriteFailureCause::readOnly ? "Not enough disk space"
                                 : folder == UnwritableFolder::settings
                                     ? "Tavrin\u2019s settings folder is read-only"
                                     : "Tavrin\u2019s data folder is read-only";
  auto card = makePillError(Kind::diskWriteFailed, title, body);
  // Said while the user may still be dictating or typing: it must not take the keyboard.
  card.holdsKeyboard = false;
  return card;
}

PillErrorState historyUnreadable(std::string_view title, HistoryUnreadableFile file,
                                 UnwritableFolder folder) {
  const std::string whose = folder == UnwritableFolder::settings ? "settings" : "data";
  const std::string body =
      file == HistoryUnreadableFile::keptChanges ? "Tavrin set that file aside. History says where."
      : file == HistoryUnreadableFile::goneFolder
          ? "The " + whose + " folder no longer exists. History says where the file is."
      : file == HistoryUnreadableFile::anotherFolder
          ? "That file belongs to another " + whose + " folder. History says which, and where the file is."
          : "Tavrin kept them in a file beside the history. History says where.";
  auto card = makePillError(Kind::historyUnreadable, std::string(title), std::string(body),
                            PillErrorAction::openHistory);
  // Said at launch, while the user may be typing elsewhere: it must not take the keyboard.
  card.holdsKeyboard = false;
  return card;
}

}  // namespace pill_errors

}  // namespace tavrin::app
