#pragma once
// What a shortcut press reads and tells of the concerns around it that are still the app
// state's: the account's gate, the shortcut and formatting settings, the speech model, the
// diagnostics' names, the audio preflight status, the error card's action and the readiness.
// AppStateShortcutPressNeighbours forwards to the app state. Main executor only.

#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppStateEnums.h"
#include "app/state/PillErrorState.h"
#include "backend/TavrinCloudFormatting.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class AppState;

class ShortcutPressNeighbours {
 public:
  virtual ~ShortcutPressNeighbours() = default;
  // The account's gate for a capture of the action (the session seam's); none: it may start.
  virtual std::optional<RecordingGateFailure> recordingGateFailure(shortcuts::HotkeyAction action) = 0;
  // The shortcuts: the hands-free key is linked to the dictation key, which is modifier-only.
  virtual bool handsFreeLinkedToModifierOnlyShortcut() const = 0;
  // Formatting: its mode, AI clean-up, whether AI formatting can run; the managed local
  // formatter stops unless it is the active provider.
  virtual backend::FormattingMode formattingMode() const = 0;
  virtual bool llmPostProcessingEnabled() const = 0;
  virtual bool isAIFormattingAvailable() const = 0;
  virtual void stopManagedLocalFormatterUnlessActive(std::string_view reason) = 0;
  // The speech model's status for log records.
  virtual std::string speechModelStatusSummary() const = 0;
  // The diagnostics' names of the state and the visible windows, for stall records.
  virtual std::string stateDiagnosticName() const = 0;
  virtual std::string visibleWindowsDescription() const = 0;
  // The app state's published audio preflight status.
  virtual AudioPreflightStatus audioPreflightStatus() const = 0;
  // The error card's action and the readiness, still the app state's.
  virtual void performPillErrorAction() = 0;
  virtual void refreshReadinessState() = 0;
};

// Forwards to the app state's concerns; called only while the app state lives.
class AppStateShortcutPressNeighbours final : public ShortcutPressNeighbours {
 public:
  explicit AppStateShortcutPressNeighbours(AppState& state) : state_(state) {}
  std::optional<RecordingGateFailure> recordingGateFailure(shortcuts::HotkeyAction action) override;
  bool handsFreeLinkedToModifierOnlyShortcut() const override;
  backend::FormattingMode formattingMode() const override;
  bool llmPostProcessingEnabled() const override;
  bool isAIFormattingAvailable() const override;
  void stopManagedLocalFormatterUnlessActive(std::string_view reason) override;
  std::string speechModelStatusSummary() const override;
  std::string stateDiagnosticName() const override;
  std::string visibleWindowsDescription() const override;
  AudioPreflightStatus audioPreflightStatus() const override;
  void performPillErrorAction() override;
  void refreshReadinessState() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
