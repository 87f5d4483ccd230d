#pragma once
// Sound cues on PulseAudio: each cue is decoded into memory when loaded and played on a
// playback stream of its own to the default output, restarted from its start on every play.
// Main executor (or any one thread at a time), never the connection's event thread.

#include <memory>

#include "audio/SoundCue.h"

namespace tavrin::platform::pulse {

class PulseConnection;

class PulseSoundCues final : public audio::SoundCueLoading {
 public:
  // `connection` may be null when the server could not be reached: cues then refuse to play.
  explicit PulseSoundCues(std::shared_ptr<PulseConnection> connection);
  std::shared_ptr<audio::SoundCue> loadSound(const std::filesystem::path& file) override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace tavrin::platform::pulse
