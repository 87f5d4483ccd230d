#pragma once
// What Ask reads and tells of the rest of the app: the screen-context access an Ask
// screenshot needs, the capture's diagnostics its log records carry, the pill that shows its
// feedback and errors, and the hotkey context flags that follow the card. The app state
// implements it (AppStateAskNeighbours). Main executor only.

#include <optional>

#include "app/state/AppStateEnums.h"
#include "app/state/CaptureIntent.h"
#include "foundation/DiagnosticLog.h"

namespace tavrin::app {

class PillPresenter;

class AskNeighbours {
 public:
  virtual ~AskNeighbours() = default;
  // The screen-context access, read again now.
  virtual ScreenContextAccessStatus refreshedScreenContextAccessStatus() = 0;
  // `base` with the capture's attempt, route and intent.
  virtual foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const = 0;
  virtual PillPresenter& pillPresenter() = 0;
  // The answer card came or went: the listener's keys follow it.
  virtual void updateHotkeyContextFlags() = 0;
  virtual void refreshReadinessState() = 0;
  // The capture's answer is shown: the session is ready for the next one.
  virtual void markCaptureReady() = 0;
};

class AppState;

// The app state's own concerns, read and told through the app state.
class AppStateAskNeighbours final : public AskNeighbours {
 public:
  explicit AppStateAskNeighbours(AppState& state) : state_(state) {}
  ScreenContextAccessStatus refreshedScreenContextAccessStatus() override;
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(
      foundation::DiagnosticLog::Metadata base, const std::optional<CaptureIntent>& intent) const override;
  PillPresenter& pillPresenter() override;
  void updateHotkeyContextFlags() override;
  void refreshReadinessState() override;
  void markCaptureReady() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
