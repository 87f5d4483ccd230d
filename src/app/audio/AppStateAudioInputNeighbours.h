#pragma once
// The audio input's neighbours as the app state has them: the capture's state, the warm
// engine, the audio preflight and the audio lifecycle event. Holds the app state weakly;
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
  bool isAudioPreflightRunning() const override;
  void invalidateWarmEngine(std::string_view reason) override;
  void handleAudioLifecycleEvent(AudioResetReason reason) override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace tavrin::app
