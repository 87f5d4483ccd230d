#pragma once
// What the capture session's own flows ask of the concerns around them: the shortcuts'
// toggle flag, the audio input's muting and route, the pill's notices, the live preview,
// the process snapshot after a capture, and the steps of a capture that are still the app
// state's (the stop and hand-off, the stall recovery, the sound cues); for the press flows,
// the account's gate, the shortcut and formatting settings, the speech model, the
// diagnostics' names, the audio reset and warm unit, and the capture's start.
// AppStateCaptureSessionNeighbours forwards to the app state. Main executor only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/AppStateEnums.h"
#include "app/state/PillErrorState.h"
#include "app/state/TransientPillState.h"
#include "backend/TavrinCloudFormatting.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/Uuid.h"
#include "shortcuts/HotkeyAction.h"

namespace tavrin::app {

class AppState;
struct CaptureStartInputs;

class CaptureSessionNeighbours {
 public:
  virtual ~CaptureSessionNeighbours() = default;
  // The key listener's toggle flag follows the recording mode.
  virtual void syncToggleRecordingFlag() = 0;
  // Audio input: ends the muting an attempt began; the route in use for log records.
  virtual void endSystemOutputMuting(const foundation::Uuid& attemptID, std::string_view reason) = 0;
  virtual foundation::DiagnosticLog::Metadata routeDiagnosticsMetadata() const = 0;
  virtual std::string activeInputDeviceName() const = 0;
  // The pill: its short notice; the silence warning shown (over any card); the notice
  // dismissed and the window's visibility updated.
  virtual std::optional<TransientPillState> transientFeedback() const = 0;
  virtual void showSilenceWarning(std::string deviceName) = 0;
  virtual void dismissTransientFeedback() = 0;
  // The live preview.
  virtual void stopLiveTranscriptPreview(bool keepAsFinal, bool clear, std::string_view reason) = 0;
  virtual void requestInitialLivePreviewDecode(std::size_t sampleCount) = 0;
  // A capture finished: the process snapshot goes back to its resting pace.
  virtual void captureFinished() = 0;
  // The capture's steps still run by the app state.
  virtual void stopRecordingAndTranscribe() = 0;
  virtual void recoverStalledTap(std::string_view userMessage, std::string_view reason) = 0;
  virtual void playSoundCue(std::string_view name, float volume) = 0;

  // ---- What the press flows read and tell of the rest.
  // The account's gate for a capture of the action (the session seam's); none: it may start.
  virtual std::optional<RecordingGateFailure> recordingGateFailure(shortcuts::HotkeyAction action) = 0;
  virtual CommandModeAvailability currentCommandModeAvailability() const = 0;
  // The shortcuts: the hands-free key is linked to the dictation key, which is modifier-only.
  virtual bool handsFreeLinkedToModifierOnlyShortcut() const = 0;
  // Formatting: its mode, AI clean-up, whether AI formatting can run; the managed local
  // formatter stops unless it is the active provider.
  virtual backend::FormattingMode formattingMode() const = 0;
  virtual bool llmPostProcessingEnabled() const = 0;
  virtual bool isAIFormattingAvailable() const = 0;
  virtual void stopManagedLocalFormatterUnlessActive(std::string_view reason) = 0;
  // The speech model: its status for log records; its warm-up, unless done or running.
  virtual std::string speechModelStatusSummary() const = 0;
  virtual void startSpeechModelWarmupIfNeeded(std::string_view reason) = 0;
  // The diagnostics' names of the state and the visible windows, for stall records.
  virtual std::string stateDiagnosticName() const = 0;
  virtual std::string visibleWindowsDescription() const = 0;
  // A capture was requested: the process snapshot takes the capture's pace.
  virtual void captureStarted() = 0;
  // The app state's published message and audio preflight status.
  virtual void setErrorMessage(std::optional<std::string> message) = 0;
  virtual AudioPreflightStatus audioPreflightStatus() const = 0;
  virtual void setAudioPreflightStatus(AudioPreflightStatus status) = 0;
  // The audio reset owed after a wake, and the reset itself.
  virtual bool audioNeedsReset() const = 0;
  virtual void performAudioReset(AudioResetReason reason, bool keepError) = 0;
  // The warm unit: its idle timer stopped; its route forgotten with it.
  virtual void cancelWarmEngineIdleTimer() = 0;
  virtual void clearWarmEngineRoute() = 0;
  // The capture's steps still run by the app state: the start, the stop for an interruption,
  // the error card's action and the readiness.
  virtual void spawnCaptureStartTask(CaptureStartInputs inputs) = 0;
  virtual void stopInterruptedRecording(std::string interruptionReason) = 0;
  virtual void performPillErrorAction() = 0;
  virtual void refreshReadinessState() = 0;
};

// Forwards to the app state's concerns; called only while the app state lives.
class AppStateCaptureSessionNeighbours final : public CaptureSessionNeighbours {
 public:
  explicit AppStateCaptureSessionNeighbours(AppState& state) : state_(state) {}
  void syncToggleRecordingFlag() override;
  void endSystemOutputMuting(const foundation::Uuid& attemptID, std::string_view reason) override;
  foundation::DiagnosticLog::Metadata routeDiagnosticsMetadata() const override;
  std::string activeInputDeviceName() const override;
  std::optional<TransientPillState> transientFeedback() const override;
  void showSilenceWarning(std::string deviceName) override;
  void dismissTransientFeedback() override;
  void stopLiveTranscriptPreview(bool keepAsFinal, bool clear, std::string_view reason) override;
  void requestInitialLivePreviewDecode(std::size_t sampleCount) override;
  void captureFinished() override;
  void stopRecordingAndTranscribe() override;
  void recoverStalledTap(std::string_view userMessage, std::string_view reason) override;
  void playSoundCue(std::string_view name, float volume) override;

  std::optional<RecordingGateFailure> recordingGateFailure(shortcuts::HotkeyAction action) override;
  CommandModeAvailability currentCommandModeAvailability() const override;
  bool handsFreeLinkedToModifierOnlyShortcut() const override;
  backend::FormattingMode formattingMode() const override;
  bool llmPostProcessingEnabled() const override;
  bool isAIFormattingAvailable() const override;
  void stopManagedLocalFormatterUnlessActive(std::string_view reason) override;
  std::string speechModelStatusSummary() const override;
  void startSpeechModelWarmupIfNeeded(std::string_view reason) override;
  std::string stateDiagnosticName() const override;
  std::string visibleWindowsDescription() const override;
  void captureStarted() override;
  void setErrorMessage(std::optional<std::string> message) override;
  AudioPreflightStatus audioPreflightStatus() const override;
  void setAudioPreflightStatus(AudioPreflightStatus status) override;
  bool audioNeedsReset() const override;
  void performAudioReset(AudioResetReason reason, bool keepError) override;
  void cancelWarmEngineIdleTimer() override;
  void clearWarmEngineRoute() override;
  void spawnCaptureStartTask(CaptureStartInputs inputs) override;
  void stopInterruptedRecording(std::string interruptionReason) override;
  void performPillErrorAction() override;
  void refreshReadinessState() override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
