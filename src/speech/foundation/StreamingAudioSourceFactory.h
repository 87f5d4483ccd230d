#pragma once
// Turns an audio file of any format into a disk-backed sample source: the file
// is converted to mono 32-bit float at the requested rate one block at a time
// and written to an owner-only temporary file, which is then mapped, so neither
// the file's audio nor the converted audio is ever held whole in memory. The
// caller owns the temporary file and calls `cleanup` when done. Synchronous;
// any thread; concurrent calls use different files.

#include <filesystem>
#include <string>
#include <utility>

#include "speech/foundation/AppLogger.h"
#include "speech/foundation/PackageError.h"
#include "speech/foundation/StreamingAudioSampleSource.h"

namespace vocalframe::foundation {

enum class StreamingAudioError { processingFailed };

// "Processing failed: " and the message.
class StreamingAudioException : public PackageError<StreamingAudioError> {
 public:
  explicit StreamingAudioException(std::string message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class StreamingAudioSourceFactory {
 public:
  static constexpr uint32_t kInputFrames = 16384;

  // "Failed to allocate <kind in lower case> buffer (<frames> frames)".
  static std::string bufferAllocationFailureMessage(const std::string& kind, uint64_t frameCount);
  // "vocalframe-streaming-<UUID>.raw" in the temporary folder.
  static std::filesystem::path makeTemporaryFileURL();

  // The source and the seconds its creation took. Throws `StreamingAudioException`;
  // on failure the temporary file is removed.
  std::pair<DiskBackedAudioSampleSource, double> makeDiskBackedSource(const std::filesystem::path& file,
                                                                      int targetSampleRate) const;

 private:
  AppLogger logger{"StreamingAudioSourceFactory"};
};

}  // namespace vocalframe::foundation
