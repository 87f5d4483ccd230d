#pragma once
// What the capture session's own flows ask of the concerns around them: the shortcuts'
// toggle flag, the audio input's muting and route, the pill's notices, the live preview,
// the process snapshot after a capture, and the steps of a capture that are still the app
// state's (the stop and hand-off, the stall recovery, the sound cues); for an audio event's
// salvage, the audio reset and the warm route, the start failure's card, a new start and the
// pipeline hand-off.
// AppStateCaptureSessionNeighbours forwards to the app state. Main executor only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/CaptureStartInputs.h"
#include "app/session/SessionNeighbours.h"
#include "app/state/AppStateEnums.h"
#include "app/state/TransientPillState.h"
#include "audio/AudioRoute.h"
#include "foundation/DiagnosticLog.h"
#include "foundation/Uuid.h"

namespace tavrin::app {

class AppState;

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

  // ---- What an audio event's salvage asks of the others.
  // The pill: its notice cleared, then redrawn.
  virtual void clearTransientFeedback() = 0;
  virtual void refreshPill() = 0;
  virtual void clearTranscribingStatusMessage() = 0;
  // Audio input: the warm unit's route forgotten; the reset, now or owed to the next request.
  virtual void clearWarmEngineRoute() = 0;
  virtual void performAudioReset(AudioResetReason reason, bool keepError) = 0;
  virtual void markAudioNeedsReset() = 0;
  // The capture's steps still run by the app state.
  virtual void presentCaptureStartFailure(const audio::AudioFailureReason& reason) = 0;
  virtual void spawnCaptureStartTask(CaptureStartInputs inputs) = 0;
  virtual void runTranscriptionPipeline(TranscriptionHandOff handOff) = 0;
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
  void clearTransientFeedback() override;
  void refreshPill() override;
  void clearTranscribingStatusMessage() override;
  void clearWarmEngineRoute() override;
  void performAudioReset(AudioResetReason reason, bool keepError) override;
  void markAudioNeedsReset() override;
  void presentCaptureStartFailure(const audio::AudioFailureReason& reason) override;
  void spawnCaptureStartTask(CaptureStartInputs inputs) override;
  void runTranscriptionPipeline(TranscriptionHandOff handOff) override;

 private:
  AppState& state_;
};

}  // namespace tavrin::app
