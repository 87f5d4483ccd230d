#pragma once
// The live preview's neighbours as the app state has them: the live preview switch and the
// recording's state, speech and start. Holds the app state weakly; before it is attached, or
// once the app state is gone, it answers as an app that does not record. Main executor only.

#include <memory>

#include "app/speech/LivePreview.h"

namespace tavrin::app {

class AppState;

class AppStateLivePreviewNeighbours final : public LivePreviewNeighbours {
 public:
  void attach(std::weak_ptr<AppState> state) { state_ = std::move(state); }
  bool isPreviewEnabled() const override;
  bool isRecording() const override;
  std::optional<runtime::WallTime> lastSpeechDetectedAt() const override;
  bool hasDetectedSpeechThisRecording() const override;
  std::optional<runtime::WallTime> recordingStartedAt() const override;

 private:
  std::weak_ptr<AppState> state_;
};

}  // namespace tavrin::app
