#pragma once
// The pill's short notices and the reasons they carry. At most one notice is shown;
// one raised with a display time is cleared when that time has passed, if it is still
// the notice shown. Plain values; main executor.

#include <string>
#include <variant>

#include "app/state/PillErrorState.h"

namespace tavrin::app {

// Which required permission is missing.
enum class PermissionWarning { accessibility, microphone, both };

// Why a shortcut press was turned away during start-up (raw value "speechModelWarmup").
enum class StartupBlockReason { speechModelWarmup };

struct TransientPillState {
  // Notices that carry nothing.
  enum class Simple {
    tooShort,
    noSpeech,
    durationWarning,
    audioRecovering,
    audioRouteChanged,
    audioFailed,
    transcriptionFailed,
    copiedToClipboard,
    smartFormattingDisabled,
    tavrinConnecting,
    commandUnavailableCommandSpecific,
    selectionTooLarge,
    selectionRequired,
    selectionUnavailable,
    secureInputBlocked,
    hotkeysRecovering,
    hotkeysRestored,
  };
  struct SilenceWarning {
    std::string deviceName;
    bool operator==(const SilenceWarning&) const = default;
  };
  struct ContextDetected {
    std::string text;
    bool operator==(const ContextDetected&) const = default;
  };
  struct AssistantWorking {
    std::string text;
    bool operator==(const AssistantWorking&) const = default;
  };
  struct CommandDetected {
    std::string text;
    bool operator==(const CommandDetected&) const = default;
  };

  using Value = std::variant<Simple, SilenceWarning, PermissionWarning, ContextDetected, AssistantWorking,
                             CommandDetected, CommandFailureReason, StartupBlockReason>;
  Value value;

  TransientPillState(Value v) : value(std::move(v)) {}  // NOLINT: a notice is its case
  TransientPillState(Simple s) : value(s) {}            // NOLINT

  bool isPermissionWarning() const { return std::holds_alternative<PermissionWarning>(value); }
  bool operator==(const TransientPillState&) const = default;

  // The display times the system raises these notices with, in seconds.
  static constexpr double kTooShortOnStop = 1.0;
  static constexpr double kTooShortInPipeline = 1.5;
  static constexpr double kNoSpeech = 1.5;
  static constexpr double kStartupBlocked = 1.5;
  static constexpr double kCommandUnavailable = 2.5;
  static constexpr double kSecureInputBlocked = 2.0;
  static constexpr double kHotkeysRecovering = 4.0;
  static constexpr double kHotkeysRestored = 2.0;
};

}  // namespace tavrin::app
