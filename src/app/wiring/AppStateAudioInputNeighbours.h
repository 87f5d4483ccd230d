#pragma once
// The audio input's neighbours as the app state has them: the capture's state and what a
// reset does to it, the audio preflight, the error message, readiness, the idle timers and the
// audio lifecycle event, which the capture session decides. Holds the app state weakly;
// before it is attached, or once the app state is gone, it answers as an app that does not
// record and drops the events. Main executor only.

#include <memory>

#include "app/audio/AudioInput.h"

namespace tavrin::app {

class AppState;

class AppStateAudioInputNeighbours final : public AudioInputNeighbours {
 public:
  void attach(std::weak_ptr<AppState> state) { state_ = std::move(state); }
  bool isCaptureInProgress() const override;
  bool isRecording() const override;
  std::optional<foundation::Uuid> recordingAttemptID() const override;
  bool isCaptureArming() const override;
  void handleAudioLifecycleEvent(AudioResetReason reason) override;
  bool isTranscribing() const override;
  RecordingMode recordingMode() const override;
  std::string stateDiagnosticName() const override;
  void stopLevelMonitoring() override;
  std::vector<float> stopRecorderFully() override;
  void endCaptureForAudioReset() override;
  bool clearErrorMessage() override;
  void refreshReadinessState() override;
  foundation::DiagnosticLog::Metadata captureDiagnosticsMetadata(foundation::DiagnosticLog::Metadata base,
                                                                 const CaptureIntent& intent) const override;
  void schedulePostCaptureIdleTimers() override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace tavrin::app
