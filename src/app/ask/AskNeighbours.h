#pragma once
// What Ask reads and tells of the rest of the app: the screen-context access an Ask
// screenshot needs, the capture's diagnostics its log records carry, the pill that shows its
// cards, feedback and errors, the hotkey context flags and shortcut bindings that follow the
// card and the switch, readiness and Ask's availability, the managed local formatter, and the
// capture session an Ask turn records in. The app state implements it (AppStateAskNeighbours).
// Main executor only.

#include <optional>
#include <string_view>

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
  // The managed local formatter's daemon stops unless it is the active provider: an Ask
  // capture wants its memory.
  virtual void stopManagedLocalFormatterUnlessActive(std::string_view reason) = 0;

  // ---- The capture session, read and told.
  virtual State captureState() const = 0;
  virtual RecordingMode recordingMode() const = 0;
  virtual const std::optional<CaptureIntent>& activeCaptureIntent() const = 0;
  virtual void cancelRecording() = 0;
  // Starts a capture for `intent`, started by a click (no push-to-talk, with its start sound).
  virtual void requestRecording(CaptureIntent intent, RecordingMode mode) = 0;
  // The capture behind a closed card is overtaken: a new capture epoch, so every later step of
  // it drops its result; no watchdog or status, ready again with its capture state reset.
  virtual void overtakeCapture() = 0;
  // An Ask capture being transcribed when Ask is switched off is dropped: a new capture epoch
  // (its result goes nowhere), ready again with no mode, feedback or silence warning.
  virtual void dropTranscribingCapture() = 0;
  // The capture's applied intent was an Ask command.
  virtual bool isCommandModeRecording() const = 0;
  virtual void dismissPillErrorOrCancel() = 0;
  virtual void installShortcutBindings() = 0;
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
  void stopManagedLocalFormatterUnlessActive(std::string_view reason) override;
  State captureState() const override;
  RecordingMode recordingMode() const override;
  const std::optional<CaptureIntent>& activeCaptureIntent() const override;
  void cancelRecording() override;
  void requestRecording(CaptureIntent intent, RecordingMode mode) override;
  void overtakeCapture() override;
  void dropTranscribingCapture() override;
  bool isCommandModeRecording() const override;
  void dismissPillErrorOrCancel() override;
  void installShortcutBindings() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
