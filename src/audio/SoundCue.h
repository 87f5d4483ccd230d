#pragma once
// The sound seam of the cue player: a short sound decoded into memory from a file, that can be
// played from its start at a volume, asked whether it still plays, and stopped. Main executor.

#include <filesystem>
#include <memory>

namespace tavrin::audio {

class SoundCue {
 public:
  virtual ~SoundCue() = default;
  virtual bool isPlaying() = 0;
  virtual void stop() = 0;
  // Starts from the beginning at `volume` (0...1, a linear gain). False when refused.
  virtual bool play(float volume) = 0;
};

class SoundCueLoading {
 public:
  virtual ~SoundCueLoading() = default;
  // Reads and decodes the whole file now; none when it cannot be decoded.
  virtual std::shared_ptr<SoundCue> loadSound(const std::filesystem::path& file) = 0;
};

}  // namespace tavrin::audio
