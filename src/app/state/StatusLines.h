#pragma once
// The status lines the views show beside the capture state: the last dictation's text, the
// error in front, the transcription's progress line and the audio preflight. Several concerns
// report into them, each through the setter that names the line; the views subscribe.
// Main executor only.

#include <optional>
#include <string>
#include <utility>

#include "app/state/AppStateEnums.h"
#include "runtime/Published.h"
#include "runtime/RunLoop.h"

namespace tavrin::app {

class StatusLines {
 public:
  explicit StatusLines(runtime::RunLoop& main) : main_(main) {}
  StatusLines(const StatusLines&) = delete;
  StatusLines& operator=(const StatusLines&) = delete;

  using Line = runtime::Published<std::optional<std::string>>;
  const Line& lastTranscription() const { return lastTranscription_; }
  const Line& errorMessage() const { return errorMessage_; }
  const Line& transcribingStatusMessage() const { return transcribingStatusMessage_; }
  const runtime::Published<AudioPreflightStatus>& audioPreflightStatus() const {
    return audioPreflightStatus_;
  }

  void setLastTranscription(std::optional<std::string> text) { lastTranscription_.set(std::move(text)); }
  void setErrorMessage(std::optional<std::string> message) { errorMessage_.set(std::move(message)); }
  void setTranscribingStatusMessage(std::optional<std::string> message) {
    transcribingStatusMessage_.set(std::move(message));
  }
  void setAudioPreflightStatus(AudioPreflightStatus status) { audioPreflightStatus_.set(status); }

 private:
  runtime::RunLoop& main_;
  Line lastTranscription_{main_, std::nullopt};
  Line errorMessage_{main_, std::nullopt};
  Line transcribingStatusMessage_{main_, std::nullopt};
  runtime::Published<AudioPreflightStatus> audioPreflightStatus_{main_, AudioPreflightStatus::idle};
};

}  // namespace tavrin::app
