#pragma once
// Reads audio files of any format libsndfile knows as float frames, whole or a
// block at a time. Errors opening or reading are `AudioFileError`s, the file
// library's own failures passed on to callers unchanged. One reader per thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "speech/foundation/AudioBuffer.h"
#include "speech/foundation/PackageError.h"

namespace vocalframe::foundation {

// A failure of the audio file library: domain "AudioFile", its error code.
class AudioFileError : public PlatformError {
 public:
  AudioFileError(long code, const std::string& description) : PlatformError("AudioFile", code, description) {}
};

class AudioFileReader {
 public:
  explicit AudioFileReader(const std::filesystem::path& file);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Float samples at the file's rate and channel count, interleaved.
  const AudioFormat& processingFormat() const { return format_; }
  int64_t length() const { return frames_; }
  int64_t framePosition() const { return position_; }
  // Reads up to `frames` frames into `destination` (interleaved); returns the frames read.
  int64_t read(std::span<float> destination, int64_t frames);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  AudioFormat format_;
  int64_t frames_ = 0;
  int64_t position_ = 0;
};

}  // namespace vocalframe::foundation
