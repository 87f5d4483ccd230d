#pragma once
// The error card of the floating pill and the catalogue of cards the app presents:
// why a command-mode request or a start gate failed, and the card each failure
// shows. Plain values and pure functions; created and read on the main executor.

#include <optional>
#include <string>
#include <string_view>

#include "audio/AudioRoute.h"
#include "foundation/WriteFailure.h"

namespace tavrin::formatting::TextNormalizer {
struct Result;
}

namespace tavrin::app {

// The card's action button; performing it is the app state's business.
enum class PillErrorAction {
  retryTranscription,
  openAccountSettings,
  openAISettings,
  openCommandSettings,
  restartTavrin,
  setUpScreenContext,
  openHistory,
};

// The button label of an action ("Retry", "Open account", ...).
std::string_view buttonLabel(PillErrorAction action);

struct PillErrorState {
  enum class Kind {
    transcriptionFailed,
    insertionFailed,
    aiProviderNeedsAttention,
    aiProviderTemporaryFailure,
    aiProviderRequestFailed,
    assistantNeedsInput,
    askScreenContextUnavailable,
    tavrinAccountRequired,
    tavrinCloudUnavailable,
    tavrinSessionExpired,
    tavrinCloudFallbackInserted,
    audioInputSwitching,
    audioNoSamples,
    audioRouteChanged,
    audioDeviceUnavailable,
    audioNoInputDevice,
    hotkeysPaused,
    diskWriteFailed,
    historyUnreadable,
  };

  static constexpr std::string_view kDismissTitle = "Dismiss";

  Kind kind = Kind::transcriptionFailed;
  std::string title;
  std::string body;
  std::optional<PillErrorAction> primaryAction{};
  std::string dismissTitle{kDismissTitle};
  // Whether the card holds the keyboard. Only then does it offer its keys (Esc, Enter); one
  // that leaves the keyboard where it was can only be clicked, and goes away by itself.
  bool holdsKeyboard = true;

  bool operator==(const PillErrorState&) const = default;
};

// The snake_case code a card is logged with ("compose_screen_context_unavailable" for
// askScreenContextUnavailable).
std::string_view diagnosticCode(PillErrorState::Kind kind);

// Why a command-mode (Ask rewrite) formatting request failed.
enum class CommandFailureReason {
  authFailed,
  rateLimited,
  serverError,
  timedOut,
  outputTooLong,
  providerError
};

// Why a capture that needs the Tavrin account may not start.
enum class RecordingGateFailure { signInRequired, offline, sessionExpired, cloudFormattingUnavailable };

// A card with the dismiss title and the given parts.
PillErrorState makePillError(PillErrorState::Kind kind, std::string_view title, std::string_view body,
                             std::optional<PillErrorAction> action = std::nullopt);

// Reads the failed result's HTTP status first, then its fallback reason.
CommandFailureReason classifyCommandFailure(const formatting::TextNormalizer::Result& result);
CommandFailureReason classifyCommandFailure(std::optional<int> httpStatusCode,
                                            const std::optional<std::string>& fallbackReason);

PillErrorState pillErrorForCommandFailure(CommandFailureReason reason);
PillErrorState pillErrorForRecordingGateFailure(RecordingGateFailure failure);
// Ask without an account service configured: what it needs and where that is set.
PillErrorState pillErrorForMissingAccountService();
// The card shown when audio capture cannot start (no action).
PillErrorState pillErrorForCaptureStartFailure(const audio::AudioFailureReason& reason);

// The folder a failed write was for, as a read-only one is named: the settings', or the data
// folder of the history and the recordings' backups.
enum class UnwritableFolder { data, settings };

// The cards raised by the pipeline, Ask and the shortcut protection, by situation.
namespace pill_errors {
PillErrorState transcriptionFailed();
// A recording that waited for a speech model that never became ready (its download failed or
// was cancelled): `body` says why and where the files go by hand; Retry transcribes it again,
// fetching the model first.
PillErrorState speechModelNotReady(std::string_view body);
PillErrorState insertionFailed();
// A retry found the field its dictation was recorded in closed or changed.
PillErrorState dictatedWindowGone();
PillErrorState selectionRequired();
PillErrorState selectionUnavailable();
PillErrorState selectionTooLarge();
PillErrorState askUnsupported();
PillErrorState askScreenContextUnavailable();
PillErrorState askDraftUnavailable();
// An Ask answer stopped by its bounds: it took too long, or it grew too long.
PillErrorState askAnswerTimedOut();
PillErrorState askAnswerTooLong();
// The account session was not fresh enough for a cloud-dependent capture or an Ask rewrite.
PillErrorState cloudSessionExpired();
PillErrorState hotkeysNeedRestart();
// A stalled capture's recovery gave up; the message decides route change or no audio.
PillErrorState stalledCaptureGaveUp(bool mentionsRouteChange);
// A recording backup, the history or the settings could not be written, for `cause`; `body`
// says what is at stake and what to do.
PillErrorState diskWriteFailed(foundation::WriteFailureCause cause, std::string_view body,
                               UnwritableFolder folder = UnwritableFolder::data);
// Which file a launch could not read history records from: the history file, a file of changes an
// earlier quit kept, or one it kept for a folder that no longer exists or for another folder.
enum class HistoryUnreadableFile { history, keptChanges, goneFolder, anotherFolder };
// History records could not be read (or taken back) at a launch, as `title` says; they are kept
// in a file, which History names. Open History shows it. For a folder gone or another's, `folder`
// says whose: the data folder's, or the settings', whose untaken changes History names too.
PillErrorState historyUnreadable(std::string_view title, HistoryUnreadableFile file,
                                 UnwritableFolder folder = UnwritableFolder::data);
}  // namespace pill_errors

}  // namespace tavrin::app
