#pragma once
// The small enumerations the app state publishes and passes between its own steps:
// overall status, recording mode and start-up progress, warm-up and preflight states,
// account and sync status, the Ask model source. Plain values; main executor.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ask/AssistantInstructionSlots.h"
#include "foundation/JsonCoding.h"

namespace tavrin::app {

// The app's overall status.
enum class State {
  awaitingAccessibility,
  awaitingMicrophone,
  loading,
  ready,
  recording,
  transcribing,
  modelLoadFailed
};

// Why the audio is reset or a capture salvaged; logs carry the case name.
enum class AudioResetReason {
  wake,
  willSleep,
  defaultInputChanged,
  deviceListChanged,
  engineConfigChanged,
  startFailed,
  manualRetry
};
TAVRIN_JSON_ENUM(AudioResetReason, wake, willSleep, defaultInputChanged, deviceListChanged,
                 engineConfigChanged, startFailed, manualRetry)

// Whether Ask can be used now.
enum class CommandModeAvailability { disabled, ready, unavailable };
// Why Ask cannot run now.
enum class CommandModeBlockReason { none, signedOut, offline, sessionRefreshNeeded, notConfigured };

// The settings section brought into focus when settings open from a card or the Ask page.
enum class AISettingsFocusTarget { ai, account, commandModeModel };
TAVRIN_JSON_ENUM(AISettingsFocusTarget, ai, account, commandModeModel)

// How the current recording was started.
enum class RecordingMode { none, toggle, ptt };
TAVRIN_JSON_ENUM(RecordingMode, none, toggle, ptt)

// Progress of the capture start.
enum class RecordingStartupState { inactive, arming, active };

// Where a result goes: always the cursor (raw value "cursor").
enum class RecordingDestination { cursor };
TAVRIN_JSON_ENUM(RecordingDestination, cursor)

// The three Ask instruction texts, in this order.
using AssistantInstructionSlot = ask::AssistantInstructionSlot;
// The user-defaults key a slot's text is stored under.
std::string_view defaultsKey(AssistantInstructionSlot slot);

enum class VADWarmupStatus { idle, loading, ready, failed };

enum class AudioPreflightStatus { idle, warming, ready, failed };

// Whether Ask may capture the screen.
enum class ScreenContextAccessStatus { available, waitingForSettings, notSetUp };
// "available", "waiting_for_settings" or "not_set_up", as logs and the debug text name it.
std::string_view screenContextDiagnosticName(ScreenContextAccessStatus status);

enum class TavrinAccountStatus {
  unavailable,
  signedOut,
  signingIn,
  refreshing,
  reconnectRequired,
  signedIn,
  offlineGrace
};

enum class TavrinSyncStatus { off, syncing, on, needsAttention };

// Why the last sign-in attempt stopped before an account was obtained.
enum class TavrinSignInInterruption { timedOut, cancelled, failed };

// Where Ask takes its model configuration from: always a configuration of its own.
// Older stored texts ("defaultModel", "sharedFormatting") still mean that.
enum class CommandModeModelSource { commandSpecific };
std::optional<CommandModeModelSource> commandModeModelSourceFromStoredValue(std::string_view text);

// Thrown while the capture route is resolved; the audio failure reasons of the same
// names carry it to the user.
class CaptureRouteResolutionError : public std::runtime_error {
 public:
  enum class Kind { intendedDeviceUnavailable, noInputDevice };
  static CaptureRouteResolutionError intendedDeviceUnavailable(std::optional<std::string> deviceName);
  static CaptureRouteResolutionError noInputDevice();

  Kind kind() const { return kind_; }
  const std::optional<std::string>& deviceName() const { return deviceName_; }

 private:
  CaptureRouteResolutionError(Kind kind, std::optional<std::string> deviceName);
  Kind kind_;
  std::optional<std::string> deviceName_;
};

}  // namespace tavrin::app

template <>
struct tavrin::foundation::JsonCoder<tavrin::app::CommandModeModelSource> {
  static Json encode(tavrin::app::CommandModeModelSource, JsonEncoder&) { return Json("commandSpecific"); }
  static tavrin::app::CommandModeModelSource decode(const Json& json, JsonDecoder& decoder);
};
